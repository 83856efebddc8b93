#pragma once

// DOOR.SYS, the drop file of boards that run the door on standard input and
// output: 31 lines (52 in the newer form), one value each. The lines used:
//
//   1  the port, COM1: ... COM4:, or COM0: for a local log-on
//   2  the speed             4  node
//  10  the caller's full name
//  19  minutes left
//  20  graphics: GR (ANSI), NG (none), 7E (7-bit, none)
//
// DOOR.SYS carries no descriptor: the caller's line comes from the host's
// setting (standard input and output by default).

#include <string_view>

#include "door/door_state.h"

namespace kestal {

// Fills the drop-file fields of `state`; a value out of its range is held
// within it, and a missing line leaves its value as a missing DORINFO item
// leaves it (empty).
void ParseDoorSys(std::string_view bytes, DoorState& state);

}  // namespace kestal
