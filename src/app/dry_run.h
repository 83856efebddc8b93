#pragma once

// A dry run (--dry-run). The run's writing halves are swapped once, at its
// start, for halves that record: the file system (reads pass through; every
// change is recorded, and its result kept in memory for the rest of the run,
// see host/recording_file_system.h), the command runner (a command is
// recorded, not run) and the operator (each question takes its default answer
// at once, and the log says so). The stages run unchanged on top of them, so a
// dry run takes the road of a run whose questions all take their defaults and
// whose archive programs all succeed, and says what that run would do: each
// change as a line when it is made, and at the end the files a run would
// change, the commands it would run and the run's summary, which says "would".

#include <string>
#include <vector>

#include "host/command_runner.h"
#include "host/file_system.h"
#include "host/recording_command_runner.h"
#include "host/recording_file_system.h"
#include "listing/operator.h"

namespace kestal {

// The line a dry run starts with, below the start screen.
inline constexpr const char* kDryRunStart =
    "Dry run: nothing is written, no archive program is run and no question is asked.";

class DryRun {
 public:
  DryRun(FileSystem& fs, CommandRunner& commands) : fs_(fs), commands_(commands) {}
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  FileSystem& fs() { return fs_; }
  CommandRunner& commands() { return commands_; }

  // The lines shown after the run, before its summary: that nothing was
  // changed, the files a run would change and the commands it would run.
  std::vector<std::string> ClosingLines();

 private:
  friend class DryRunOperator;
  RecordingFileSystem fs_;
  RecordingCommandRunner commands_;
};

// The operator of a dry run, on the run's own. A one-key question is answered
// with Enter, its default, and a typed line with an empty one, the default of
// every line a run asks for; the log shows the answer with a note that it is
// the default. While it lives, each change that the recording halves record is
// shown as a line, before whatever the run shows next: never from inside the
// file system's call, which must not end the run (a door's output ends it when
// the caller has gone) while a stage puts its files right.
class DryRunOperator : public Operator {
 public:
  DryRunOperator(Operator& op, DryRun& dryRun);
  ~DryRunOperator() override;
  DryRunOperator(const DryRunOperator&) = delete;
  DryRunOperator& operator=(const DryRunOperator&) = delete;

  bool IsDoorMode() const override { return op_.IsDoorMode(); }
  void ShowHeading(const std::string& text) override {
    ShowChanges();
    op_.ShowHeading(text);
  }
  void ClearScreen() override {
    ShowChanges();
    op_.ClearScreen();
  }
  void Print(const std::string& text) override {
    ShowChanges();
    op_.Print(text);
  }
  void NewLines(int count) override {
    ShowChanges();
    op_.NewLines(count);
  }
  void PrintLine(const std::string& text) override {
    ShowChanges();
    op_.PrintLine(text);
  }
  void Beep() override { op_.Beep(); }
  std::string AskKey() override;
  void ShowAnswer(const std::string& answer) override;
  std::string ReadLine(int maxLength) override;
  void Locate(int row, int col) override { op_.Locate(row, col); }
  void PlaceText(int row, int col, const std::string& text) override { op_.PlaceText(row, col, text); }
  void SetTextWindow(int top, int bottom) override { op_.SetTextWindow(top, bottom); }
  Console& LocalConsole() override { return op_.LocalConsole(); }
  void CheckForAbort() override { op_.CheckForAbort(); }
  // Each ends the run through the operator beneath, which never returns.
  [[noreturn]] void StopForSignal() override;
  [[noreturn]] void ShowExitScreen() override;
  [[noreturn]] void AbortRun() override;
  [[noreturn]] void EndRun() override;
  void ShowStartScreen() override {
    ShowChanges();
    op_.ShowStartScreen();
  }
  void ShowStartBanner() override {
    ShowChanges();
    op_.ShowStartBanner();
  }
  void UseColours(const Colours& normal, const Colours& highlight) override { op_.UseColours(normal, highlight); }
  int RunCommand(const std::string& commandLine) override;
  void Warn(const std::string& text) override {
    ShowChanges();
    op_.Warn(text);
  }

 private:
  // The lines of the changes recorded since the last call that shows anything.
  void ShowChanges();

  Operator& op_;
  DryRun& dryRun_;
  bool defaultTaken_ = false;  // the answer that ShowAnswer shows next is the default
  std::vector<std::string> changes_;  // recorded, not shown yet
};

// How the log shows an answer that a dry run took without asking.
inline constexpr const char* kDryRunDefault = " (the default: a dry run asks nothing)";

}  // namespace kestal
