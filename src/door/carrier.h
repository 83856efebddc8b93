#pragma once

// Whether the caller is still there. A local log-on (COM0) has no line to lose.

#include "door/door_context.h"

namespace kestal {

// The drop file names COM0: the sysop logged on at the local keyboard.
bool IsLocal(const DoorState& state);

// Returns while the line is up; otherwise shows "Carrier lost -- Returning to
// the BBS." on the local screen, waits 2 seconds and ends the door.
void CheckCarrier(DoorContext& door);

// Returns unless a stop signal (Ctrl-C, SIGTERM, SIGHUP) has come; then the
// door ends as its operator says, else back to the board.
void CheckStopSignal(DoorContext& door);

}  // namespace kestal
