#pragma once

// The operator of a door run: every stage's output goes through the door layer
// to the caller and the local screen, answers come from either keyboard, and
// every end of the run goes back to the board.

#include "door/door_context.h"
#include "listing/operator.h"

#include <string>
#include <vector>

namespace kestal {

class DoorOperator : public Operator {
 public:
  // `autoDescribe` (/A): no key waits at the start and exit screens.
  DoorOperator(DoorContext& door, bool autoDescribe);
  ~DoorOperator() override;
  DoorOperator(const DoorOperator&) = delete;
  DoorOperator& operator=(const DoorOperator&) = delete;

  bool IsDoorMode() const override { return true; }
  void ShowHeading(const std::string& text) override;
  void ClearScreen() override;
  void Print(const std::string& text) override;
  void PrintLine(const std::string& text) override;
  void NewLines(int count) override;
  void Beep() override;
  // The key's character; "\r" for Enter; empty for a key the program cannot
  // use (a hot key has done its work), which no question takes as an answer.
  std::string AskKey() override;
  std::string ReadLine(int maxLength) override;
  void Locate(int row, int col) override;
  void PlaceText(int row, int col, const std::string& text) override;
  void SetTextWindow(int top, int bottom) override;
  Console& LocalConsole() override { return door_.console(); }
  void CheckForAbort() override;
  [[noreturn]] void ShowExitScreen() override;
  [[noreturn]] void AbortRun() override;
  [[noreturn]] void EndRun() override;
  // The farewell lines without a key wait, and back to the board.
  [[noreturn]] void StopForSignal() override;
  // "Kestal Version", the credits and "Press any key to continue", with a key
  // wait unless /A.
  void ShowStartScreen() override;
  void ShowStartBanner() override;
  // Nothing: the door's local screen keeps the colours of the door layer.
  void UseColours(const Colours&, const Colours&) override {}
  int RunCommand(const std::string& commandLine) override;
  void Warn(const std::string& text) override;

 private:
  // The lines shown since the last clear screen, again (after the sysop's
  // chat or shell has written over them).
  void ShowScreenAgain();

  DoorContext& door_;
  bool autoDescribe_;
  // The screen since the last clear: its last lines, the last one still open.
  std::vector<std::string> screen_{""};
};

}  // namespace kestal
