#pragma once

// An operator for unit tests: scripted answers in, a record of what was shown out.
// Ends of the run (exit screen, abort, input exhausted) throw RunEnd after
// recording "<exit screen>" or "<abort run>".

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/run_end.h"
#include "listing/operator.h"
#include "screen/console.h"

namespace kestal::testing {

class FakeOperator : public Operator {
 public:
  explicit FakeOperator(bool doorMode = false);

  // Answers in order: AskKey takes one each ("\r" for Enter, "R", "x"...),
  // ReadLine one each ("\r" there is Enter alone: an empty line). When none is
  // left, input has ended: the exit screen.
  void Answer(std::string answer) { answers_.push_back(std::move(answer)); }
  // Makes the next CheckForAbort (after `checks` more calls) see ESC.
  void EscAfter(int checks) { escAfter_ = checks; }

  // Everything shown, one element per line (Print accumulates into the last).
  std::vector<std::string> lines;
  std::vector<std::string> headings;
  std::vector<std::string> warnings;
  std::vector<std::string> commands;  // RunCommand lines, in order
  std::vector<std::string> placed;    // "row,col:text" of PlaceText
  std::vector<std::string> shownAnswers;  // ShowAnswer, in order
  int beeps = 0;
  int checks = 0;
  bool exited = false;
  bool aborted = false;
  bool ended = false;
  bool stopped = false;
  // Stands in for the outside program: called by RunCommand when set.
  std::function<void(const std::string&)> onCommand;
  // The exit status RunCommand answers for a command line (0 when it returns nothing).
  std::function<int(const std::string&)> commandStatus;

  bool IsDoorMode() const override { return doorMode_; }
  void ShowHeading(const std::string& text) override;
  void ClearScreen() override;
  void Print(const std::string& text) override;
  void NewLines(int count) override;
  void Beep() override { ++beeps; }
  std::string AskKey() override;
  void ShowAnswer(const std::string& answer) override { shownAnswers.push_back(answer); }
  std::string ReadLine(int maxLength) override;
  void Locate(int, int) override {}
  void PlaceText(int row, int col, const std::string& text) override;
  void SetTextWindow(int, int) override {}
  Console& LocalConsole() override { return *console_; }
  void CheckForAbort() override;
  [[noreturn]] void ShowExitScreen() override;
  [[noreturn]] void AbortRun() override;
  [[noreturn]] void EndRun() override;
  // Records "<stopped by signal>".
  [[noreturn]] void StopForSignal() override;
  // Records "<start screen>".
  void ShowStartScreen() override;
  void ShowStartBanner() override {}
  void UseColours(const Colours&, const Colours&) override {}
  int RunCommand(const std::string& commandLine) override;
  void Warn(const std::string& text) override;

  // True when some recorded line equals `text`.
  bool Showed(const std::string& text) const;

 private:
  bool doorMode_;
  bool lineOpen_ = false;
  std::deque<std::string> answers_;
  int escAfter_ = -1;
  std::unique_ptr<Console> console_;
};

}  // namespace kestal::testing
