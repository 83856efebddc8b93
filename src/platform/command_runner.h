#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace kestal {

// Runs command lines through the command interpreter ($COMSPEC when set, else
// /bin/sh, as `interpreter -c command`) and waits for them.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Returns the exit status (or -1 when the interpreter could not be started).
  virtual int Run(const std::string& commandLine) = 0;
  // The sysop's interactive shell ($SHELL, else /bin/sh) on the local terminal.
  virtual int RunInteractiveShell() = 0;
};

std::unique_ptr<CommandRunner> MakeHostCommandRunner(const Environment& env);

// Quotes a host path for the shell so that no character in it can change what the
// command does: 'it'\''s' form.
std::string QuoteForShell(std::string_view text);

}  // namespace kestal
