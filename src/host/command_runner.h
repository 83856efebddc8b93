#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/environment.h"

namespace kestal {

// Where the standard input, output and error of an outside program go. A door
// run's standard streams may be the caller's link, which no outside program may
// reach: its programs get the local screen's terminal device, or nothing.
struct ChildTerminal {
  enum class Kind {
    kInherit,  // this process's own (a run at the local console)
    kDevice,   // the terminal device `device` (the sysop's shell: a terminal of its own joined to it)
    kNone,     // /dev/null
  };
  Kind kind = Kind::kInherit;
  std::string device;
};

// What Run answers when it only recorded the command (a dry run): the program
// did not run, so nothing it would have made is there, and its outcome is not
// known.
inline constexpr int kCommandNotRun = -2;

// Runs command lines through the command interpreter ($COMSPEC when set, else
// /bin/sh, as `interpreter -c command`) and waits for them.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // For every later Run and RunInteractiveShell.
  virtual void SetChildTerminal(const ChildTerminal& /*where*/) {}
  // Returns the exit status (or -1 when the interpreter could not be started,
  // kCommandNotRun when the runner records commands instead of running them).
  // The command runs as a process group of its own with nothing on its
  // standard input; when a stop signal comes (stop_signal.h) the group is
  // ended and Run returns.
  virtual int Run(const std::string& commandLine) = 0;
  // The sysop's interactive shell ($SHELL, else /bin/sh) on the local terminal.
  // With a child terminal's device, the shell leads a session of its own on a
  // new pseudo-terminal that is joined to the device key for key, so that it
  // has job control and the device's own session (the sysop's terminal pane)
  // never sees its signals. -1 when it could not be started.
  virtual int RunInteractiveShell() = 0;
};

std::unique_ptr<CommandRunner> MakeHostCommandRunner(const Environment& env);

// Quotes a host path for the shell so that no character in it can change what the
// command does: 'it'\''s' form.
std::string QuoteForShell(std::string_view text);

}  // namespace kestal
