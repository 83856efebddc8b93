#pragma once

// The start of a door run: the door's lines of the control file, the drop file,
// the caller's link and the first screen. Each step that fails shows its
// message on the local screen and ends the door.

#include <string>

#include "door/door_context.h"
#include "host/file_system.h"

namespace kestal {

// Lines 1 and 2 of the control file `name` (used exactly as given: no search)
// into boardDirectory and boardName; or "Could not find configuration file.
// Exiting back to BBS!" and the end of the door.
void ReadDoorConfig(DoorContext& door, const std::string& name);

// The drop file, the start minute, the link (or the ATTENTION message and the
// end), the carrier, the status line and the first clear screen.
void DoorStart(DoorContext& door);

}  // namespace kestal
