#pragma once

// DOOR32.SYS, the drop file of boards that hand the door the caller's line
// itself: eleven lines, one value each.
//
//   1  comm type: 0 local, 1 serial, 2 telnet (a socket)
//   2  the descriptor of the caller's line, left open by the board
//   3  the speed (0 for a local caller or a socket)
//   4  board name           5  the caller's record number
//   6  the caller's real name (the name shown)
//   7  the caller's alias   8  security level
//   9  minutes left        10  emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 more
//  11  node
//
// Lines 4, 5, 7 and 8 are not used: the board's name comes from the control
// file, as for every drop file.

#include <string_view>

#include "door/door_state.h"

namespace kestal {

// Fills the drop-file fields of `state`: a comm type of 0 is a local log-on
// (COM0); 1 and 2 name the line in `state.link`. A value out of its range is
// held within it; a line that is missing or holds no number leaves its value
// as a missing DORINFO item leaves it (empty).
void ParseDoor32Sys(std::string_view bytes, DoorState& state);

}  // namespace kestal
