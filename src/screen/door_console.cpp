/*
 * Picks the console for a door run or a local log-on.
 */
#include "screen/door_console.h"

#include <unistd.h>

#include "screen/terminal.h"

namespace kestal {

DoorConsole MakeDoorConsole(const Environment& env) {
  DoorConsole made;
  const std::optional<std::string> setting = env.Get("KESTAL_CONSOLE");
  if (setting && !setting->empty() && *setting != "none") {
    made.console = MakeDeviceConsole(*setting);
    if (made.console) {
      made.device = *setting;
    } else {
      made.error = "KESTAL_CONSOLE=" + *setting + " is not a terminal that can be opened; the local screen is not shown";
    }
  }
  // Also reached when the named device failed, with error set, so console is never null.
  if (!made.console) made.console = MakeUnshownConsole();
  return made;
}

std::unique_ptr<Console> MakeLocalLogonConsole(const Environment& env) {
  // A closed descriptor also gives 0 here, so it counts as no terminal.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return nullptr;
  return MakeLocalConsole(env);
}

}  // namespace kestal
