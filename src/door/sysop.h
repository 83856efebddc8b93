#pragma once

// What the sysop can do in a door run besides the program's own work: chat
// with the caller (F10), the sysop's shell while the caller waits (F5), and the
// return to the board, which is how every door run ends.

#include "door/door_context.h"

namespace kestal {

// Sysop and caller type into one line, shown on both sides, until ESC from
// either side.
void SysopChat(DoorContext& door);

// The sysop's shell on the local screen's terminal, while the caller reads
// that the sysop has gone to DOS; the link is given back around it and taken
// again. Only where KESTAL_CONSOLE named that terminal; elsewhere nothing.
void SysopShell(DoorContext& door);

// "Returning to" the board's name, and the end of the door.
[[noreturn]] void ReturnToBbs(DoorContext& door);

}  // namespace kestal
