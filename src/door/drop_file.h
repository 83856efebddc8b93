#pragma once

// The drop file DORINFOn.DEF that the board writes for the door: the board, the
// sysop, the port, the speed, the caller and the minutes left. It is read line
// by line, each value from its own line (the first item of lines 1 to 8 and 10
// to 12, line 9 whole), so that a line 5 holding only the speed, or a name with
// a comma in it, shifts no later value. A file that ends early leaves the
// missing values empty.

#include <string>
#include <string_view>

#include "door/door_state.h"

namespace kestal {

// Fills the drop-file fields of `state` from the file's bytes, with the values
// derived from them: "0 BAUD" shown as "     Local", graphics "2" taken as
// "1", and the port number from the COM port (COM0 -1, COM1 0 .. COM4 3,
// anything else 0).
void ParseDropFile(std::string_view bytes, DoorState& state);

// The port number of a COM port as the drop file names it: COM0 -1, COM1 0 ..
// COM4 3, anything else 0 (compared exactly).
int16_t PortNumberOf(const std::string& comPort);

// A name as shown: its first letter upper-case, the others lower-case
// (JOHN: John, mcDONALD: Mcdonald).
std::string ProperName(std::string_view name);

}  // namespace kestal
