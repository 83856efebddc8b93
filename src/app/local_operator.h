#pragma once

// The operator at the local console (/L): every stage writes to the console and
// reads the local keyboard.

#include "app/control_file.h"
#include "host/command_runner.h"
#include "listing/operator.h"
#include "screen/console.h"

namespace kestal {

class LocalOperator : public Operator {
 public:
  LocalOperator(Console& console, CommandRunner& commands) : console_(console), commands_(commands) {}

  bool IsDoorMode() const override { return false; }
  void ShowHeading(const std::string& text) override;
  void ClearScreen() override;
  void Print(const std::string& text) override;
  void PrintLine(const std::string& text) override;
  void NewLines(int count) override;
  void Beep() override;
  std::string AskKey() override;
  void ShowAnswer(const std::string& answer) override { console_.ShowAnswer(answer); }
  std::string ReadLine(int maxLength) override;
  void Locate(int row, int col) override;
  void PlaceText(int row, int col, const std::string& text) override;
  void SetTextWindow(int top, int bottom) override;
  Console& LocalConsole() override { return console_; }
  void CheckForAbort() override;
  [[noreturn]] void ShowExitScreen() override;
  [[noreturn]] void AbortRun() override;
  [[noreturn]] void EndRun() override;
  [[noreturn]] void StopForSignal() override;
  void ShowStartScreen() override { ShowStartBanner(); }
  void ShowStartBanner() override;
  // The console switches to the normal ones at once.
  void UseColours(const Colours& normal, const Colours& highlight) override;
  int RunCommand(const std::string& commandLine) override;
  void Warn(const std::string& text) override;

 private:
  void SwitchTo(const Colours& colours);
  // Input ended while a question waited: the run ends as at Q.
  [[noreturn]] void EndOfInput();

  Console& console_;
  CommandRunner& commands_;
  Colours normal_{7, 0, 0};
  Colours highlight_{0, 7, 0};
};

// The start banner on a console: rows 12, 14 and 16, centred, then the text
// area rows 1 to 8. Shared by both modes.
void DrawStartBanner(Console& console);

}  // namespace kestal
