#pragma once

// The local screen of a door run. KESTAL_CONSOLE names a terminal device to show
// it on and take the sysop's keys from (/dev/pts/3); `none`, or no setting, keeps
// it in memory only, with no local keyboard. Nothing of it ever goes to standard
// output, which in a door run may be the caller.

#include <memory>
#include <optional>
#include <string>

#include "host/environment.h"
#include "screen/console.h"

namespace kestal {

struct DoorConsole {
  std::unique_ptr<Console> console;
  // The device KESTAL_CONSOLE names, when the console is shown there.
  std::optional<std::string> device;
  // KESTAL_CONSOLE names something that is not a usable terminal (the local
  // screen is then not shown, as when KESTAL_CONSOLE is not set).
  std::string error;
};

DoorConsole MakeDoorConsole(const Environment& env);

// The console of a local log-on: the terminal of standard input and output;
// nullptr when they are not both a terminal.
std::unique_ptr<Console> MakeLocalLogonConsole(const Environment& env);

}  // namespace kestal
