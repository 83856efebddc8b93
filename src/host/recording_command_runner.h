#pragma once

// The command runner of a dry run: each command line is recorded and said to
// be not run, and Run answers kCommandNotRun, so that nothing an outside
// program would do happens. The sysop's interactive shell is the one of the
// runner beneath: it is the sysop's own, not the run's work.

#include <functional>
#include <string>
#include <vector>

#include "host/command_runner.h"

namespace kestal {

class RecordingCommandRunner : public CommandRunner {
 public:
  using ShowLine = std::function<void(const std::string&)>;

  explicit RecordingCommandRunner(CommandRunner& inner) : inner_(inner) {}

  // Where the line for each command goes once it is recorded.
  void ShowChangesTo(ShowLine show) { show_ = std::move(show); }
  // Every command line recorded, in order.
  const std::vector<std::string>& Commands() const { return commands_; }

  void SetChildTerminal(const ChildTerminal& where) override { inner_.SetChildTerminal(where); }
  int Run(const std::string& commandLine) override;
  int RunInteractiveShell() override { return inner_.RunInteractiveShell(); }

 private:
  CommandRunner& inner_;
  ShowLine show_;
  std::vector<std::string> commands_;
};

}  // namespace kestal
