#pragma once

// Which drop file a door run reads, and of which kind. A board names it on the
// command line (--dropfile, or KESTAL_DROPFILE), often in a directory of the
// caller's node; otherwise the board directory's DORINFO1.DEF, DOOR32.SYS or
// DOOR.SYS is read, the first of them found. The kind comes from the name, in
// any case (DORINFO*.DEF with any node number, DOOR.SYS, DOOR32.SYS); a file
// of another name is known by its content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "host/file_system.h"

namespace kestal {

enum class DropFileKind { kDorinfo, kDoorSys, kDoor32Sys };

// A drop file is a few hundred bytes; a larger file than this is none.
inline constexpr uint64_t kDropFileLimit = 64 * 1024;

// A file the board writes for the door (the drop file, the control file):
// nullopt when `name` is no file, or an empty one (deleted, as a board leaves a
// stale one behind; nothing is ever created); else what reading up to `limit`
// bytes of it gave.
std::optional<ReadResult> ReadDoorFile(FileSystem& fs, const std::string& name, uint64_t limit);

// The kind that the last component of `path` names, or nullopt for another
// name. For DORINFOn.DEF, *node is n (0 when the name holds no number).
std::optional<DropFileKind> DropFileKindOfName(std::string_view path, int* node);

// The kind of a file whose name says nothing: eleven lines with a first line of
// 0, 1 or 2 alone are DOOR32.SYS, a first line COMn: is DOOR.SYS, anything
// else is DORINFO.
DropFileKind DropFileKindOfContent(std::string_view bytes);

// Reads the drop file into door.state, by its kind. The node of DORINFOn.DEF is
// taken from the name only when the file was named. When there is no drop
// file: "Could not find Dorinfo1.def.  Exiting back to BBS!" (or the name
// given), and the end of the door; one that cannot be read whole ends the door
// with the reason.
void ReadDropFile(DoorContext& door);

}  // namespace kestal
