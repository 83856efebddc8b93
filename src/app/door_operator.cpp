#include "app/door_operator.h"

#include "app/local_operator.h"
#include "app/screens.h"
#include "door/carrier.h"
#include "door/dual_output.h"
#include "door/key_input.h"
#include "door/sysop.h"
#include "listing/shown_name.h"

namespace kestal {

namespace {

// A question screen is a few lines; no more than this many are shown again.
constexpr size_t kLinesShownAgain = 12;

}  // namespace

DoorOperator::DoorOperator(DoorContext& door, bool autoDescribe) : door_(door), autoDescribe_(autoDescribe) {
  door_.showQuestion = [this] { ShowScreenAgain(); };
  // The door layer's own waits stop the run through here too.
  door_.stopForSignal = [this] { StopForSignal(); };
}

DoorOperator::~DoorOperator() {
  door_.showQuestion = nullptr;
  door_.stopForSignal = nullptr;
}

void DoorOperator::ShowStartScreen() {
  ClearScreen();
  for (const std::string& line : TitleLines()) PrintLine(line);
  PrintLine("Press any key to continue");
  if (!autoDescribe_) DoorGetOneKey(door_);
}

void DoorOperator::ShowHeading(const std::string& text) {
  ClearScreen();
  PrintLine(text);
}

void DoorOperator::ClearScreen() {
  DoorClearScreen(door_);
  screen_.assign(1, "");
}

void DoorOperator::Print(const std::string& text) {
  DoorPrint(door_, text);
  screen_.back() += text;
}

void DoorOperator::PrintLine(const std::string& text) {
  Print(ShownLine(text));
  NewLines(1);
}

void DoorOperator::NewLines(int count) {
  DoorNewLines(door_, count);
  for (int i = 0; i < count; ++i) screen_.emplace_back();
  if (screen_.size() > kLinesShownAgain) screen_.erase(screen_.begin(), screen_.end() - kLinesShownAgain);
}

void DoorOperator::ShowScreenAgain() {
  for (size_t i = 0; i + 1 < screen_.size(); ++i) {
    DoorPrint(door_, screen_[i]);
    DoorNewLines(door_, 1);
  }
  DoorPrint(door_, screen_.back());
}

void DoorOperator::Beep() { door_.console().Beep(); }

std::string DoorOperator::AskKey() {
  const int key = DoorGetOneKey(door_);
  if (key == 0) return {};
  return std::string(1, static_cast<char>(key));
}

std::string DoorOperator::ReadLine(int maxLength) {
  std::string line;
  DoorInputLine(door_, line, maxLength);
  return line;
}

void DoorOperator::Locate(int row, int col) { door_.console().Locate(row, col); }

void DoorOperator::PlaceText(int row, int col, const std::string& text) {
  // Local decoration (the check's progress line); a blanked screen stays blank.
  if (!door_.state.screenOff) door_.console().PlaceText(row, col, text);
}

void DoorOperator::SetTextWindow(int top, int bottom) { door_.console().SetTextWindow(top, bottom); }

void DoorOperator::CheckForAbort() {
  StopIfSignalled();
  // Long loops come here between their steps: the caller sees what has been
  // shown so far.
  if (!door_.driver.FlushIfStale(door_.state.portNumber)) CheckCarrier(door_);
  std::optional<Key> key = door_.driver.PeekKeyboard();
  if (!key) return;
  door_.driver.ReadKeyboard();
  if (!key->IsExtended() && key->ch == kEscape) ShowExitScreen();
}

void DoorOperator::ShowExitScreen() {
  door_.console().SetTextWindow(1, 25);
  ClearScreen();
  PrintFarewell([this](const std::string& line) { PrintLine(line); });
  Print("Press any key to continue");
  if (!autoDescribe_) DoorGetOneKey(door_);
  ReturnToBbs(door_);
}

void DoorOperator::AbortRun() {
  door_.console().SetTextWindow(1, 25);
  ClearScreen();
  PrintLine("Subdirectory not found - aborting...");
  PrintFarewell([this](const std::string& line) { PrintLine(line); });
  ReturnToBbs(door_);
}

void DoorOperator::EndRun() { ReturnToBbs(door_); }

void DoorOperator::StopForSignal() {
  AcknowledgeStopSignal();
  door_.stopForSignal = nullptr;  // the farewell's own output must not come back here
  door_.console().SetTextWindow(1, 25);
  DoorClearScreen(door_);
  PrintFarewell([this](const std::string& line) { PrintLine(line); });
  ReturnToBbs(door_);
}

void DoorOperator::ShowStartBanner() { DrawStartBanner(door_.console()); }

int DoorOperator::RunCommand(const std::string& commandLine) {
  // The caller reads the command before the program runs; the program itself
  // writes only to the local screen's terminal, if there is one.
  FlushBothSides(door_);
  Console& console = door_.console();
  console.Suspend();
  const int status = door_.commands.Run(commandLine);
  console.Resume();
  StopIfSignalled();
  return status;
}

void DoorOperator::Warn(const std::string& text) {
  PrintLine(text);
  door_.console().AddNote(text);
  if (!door_.consoleShown && door_.logLine) door_.logLine(text);
}

}  // namespace kestal
