/*
 * Carries out the stages' screen and keyboard calls on the local console. Paths that end the run
 * finish by throwing RunEnd, mostly after the farewell, so callers need no result to test. A stop
 * signal is looked for after blocking reads, after outside commands and at each abort check.
 */
#include "app/local_operator.h"

#include "app/screens.h"
#include "host/run_end.h"
#include "listing/shown_name.h"

namespace kestal {

void DrawStartBanner(Console& console) {
  // The window is opened to all 25 rows first, because the banner is placed below the eight-row
  // text area that is set at the end.
  console.SetTextWindow(1, 25);
  console.ClearWindow();
  const std::array<std::string, 3> lines = TitleLines();
  for (int i = 0; i < 3; ++i) {
    // For i = 2, a credit line of 32 characters goes to row 16, column 24 (40 - 32/2).
    console.Locate(12 + 2 * i, CentredColumn(static_cast<int>(lines[i].size())));
    console.PrintLine(lines[i]);
  }
  console.SetTextWindow(1, 8);
}

void LocalOperator::UseColours(const Colours& normal, const Colours& highlight) {
  normal_ = normal;
  highlight_ = highlight;
  SwitchTo(normal_);
}

// A terminal has no border: the border colours of the control file are read
// and not shown.
void LocalOperator::SwitchTo(const Colours& colours) { console_.SetColours(colours.foreground, colours.background); }

void LocalOperator::ShowHeading(const std::string& text) {
  // Cleared before the switch, so the highlight colours are in force for the heading line alone.
  console_.ClearWindow();
  SwitchTo(highlight_);
  PrintLine(text);
  SwitchTo(normal_);
}

void LocalOperator::ClearScreen() { console_.ClearWindow(); }

void LocalOperator::Print(const std::string& text) { console_.Print(text); }

void LocalOperator::PrintLine(const std::string& text) { console_.PrintLine(text, ShownLine(text)); }

void LocalOperator::NewLines(int count) {
  for (int i = 0; i < count; ++i) console_.NewLine();
}

void LocalOperator::Beep() { console_.Beep(); }

void LocalOperator::EndOfInput() {
  // As if Q had been answered; the log says why nobody did.
  console_.ShowAnswer(kEndOfInputAnswer);
  // The qualified name bypasses virtual dispatch, so an override in a derived class is not called
  // from here.
  LocalOperator::ShowExitScreen();
}

std::string LocalOperator::AskKey() {
  std::optional<Key> key = console_.WaitKey();
  // No key can mean a stop signal or the end of input, so the signal is tested first. EndOfInput
  // never returns, which is what makes the dereference below valid.
  if (!key) StopIfSignalled();
  if (!key) EndOfInput();
  // An extended key becomes two bytes, a zero and then its scan code: scan 72 gives a zero
  // followed by "H". Callers tell it from a plain key by the length.
  if (key->IsExtended()) return std::string{'\0', static_cast<char>(key->scan)};
  return std::string(1, static_cast<char>(key->ch));
}

std::string LocalOperator::ReadLine(int) {
  std::optional<std::string> line = console_.ReadLine();
  if (!line) StopIfSignalled();
  if (!line) EndOfInput();
  return *line;
}

void LocalOperator::Locate(int row, int col) { console_.Locate(row, col); }

void LocalOperator::PlaceText(int row, int col, const std::string& text) { console_.PlaceText(row, col, text); }

void LocalOperator::SetTextWindow(int top, int bottom) { console_.SetTextWindow(top, bottom); }

void LocalOperator::CheckForAbort() {
  StopIfSignalled();
  std::optional<Key> key = console_.PollKey();
  if (key && !key->IsExtended() && key->ch == kEscape) ShowExitScreen();
}

void LocalOperator::ShowExitScreen() {
  console_.SetTextWindow(1, 25);
  console_.ClearWindow();
  PrintFarewell([this](const std::string& line) { console_.PrintLine(line); });
  throw RunEnd{};
}

void LocalOperator::AbortRun() {
  console_.SetTextWindow(1, 25);
  console_.ClearWindow();
  console_.PrintLine("Subdirectory not found - aborting...");
  PrintFarewell([this](const std::string& line) { console_.PrintLine(line); });
  throw RunEnd{};
}

void LocalOperator::EndRun() { throw RunEnd{}; }

void LocalOperator::StopForSignal() {
  AcknowledgeStopSignal();
  LocalOperator::ShowExitScreen();
}

void LocalOperator::ShowStartBanner() { DrawStartBanner(console_); }

int LocalOperator::RunCommand(const std::string& commandLine) {
  console_.Suspend();
  int status = commands_.Run(commandLine);
  console_.Resume();
  // Tested only after Resume, so that an exit screen caused by a signal is drawn on a console that
  // is active again.
  StopIfSignalled();
  return status;
}

void LocalOperator::Warn(const std::string& text) {
  PrintLine(text);
  console_.AddNote(text);
}

}  // namespace kestal
