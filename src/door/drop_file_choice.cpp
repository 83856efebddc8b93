/*
 * Finds the run's drop file, settles its kind and hands the bytes to the matching parser, which
 * fills door.state. A file named in door.dropFileName is the only one tried; otherwise the board
 * directory is searched in a fixed order. The name decides the kind, and the content counts only
 * when the name is not a known one. A file that is missing or cannot be read ends the door through
 * FailStart, so the parsing code can rely on a good read.
 */
#include "door/drop_file_choice.h"

#include <algorithm>
#include <string>

#include "door/door32_sys.h"
#include "door/door_sys.h"
#include "door/drop_file.h"
#include "door/drop_file_values.h"
#include "host/ascii.h"

namespace kestal {

namespace {

// The board directory's drop files, in the order they are looked for.
const char* const kSearched[] = {"dorinfo1.def", "door32.sys", "door.sys"};

constexpr int kMessageRow = 8;
constexpr int kMessageColumn = 16;
constexpr int kMessageWait = 3;

std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void NotFound(DoorContext& door, const std::string& named) {
  door.console().Locate(kMessageRow, kMessageColumn);
  const std::string what = named.empty() ? "Dorinfo1.def" : named;
  FailStart(door, {"Could not find " + what + ".  Exiting back to BBS!"}, kMessageWait, true);
}

[[noreturn]] void NotRead(DoorContext& door, const std::string& name, const ReadResult& file) {
  door.console().Locate(kMessageRow, kMessageColumn);
  std::string why = file.error.empty() ? "it cannot be read" : file.error;
  if (file.tooLarge) why += ", more than a drop file's " + std::to_string(kDropFileLimit);
  FailStart(door, {"Could not read " + name + ".  Exiting back to BBS!", "  " + why}, kMessageWait, true);
}

}  // namespace

std::optional<ReadResult> ReadDoorFile(FileSystem& fs, const std::string& name, uint64_t limit) {
  if (name.empty() || !fs.FileExists(name)) return std::nullopt;
  ReadResult file = fs.ReadFileUpTo(name, limit);
  // Only a successful read may prove a file empty; testing ok first keeps a file that failed to
  // read from being deleted.
  if (file.ok && file.data.empty()) {
    fs.DeleteFile(name);
    return std::nullopt;
  }
  return file;
}

std::optional<DropFileKind> DropFileKindOfName(std::string_view path, int* node) {
  const std::string name = UpperAscii(LastComponent(path));
  *node = 0;
  if (name == "DOOR.SYS") return DropFileKind::kDoorSys;
  if (name == "DOOR32.SYS") return DropFileKind::kDoor32Sys;
  constexpr std::string_view kFront = "DORINFO";
  constexpr std::string_view kBack = ".DEF";
  // The length test keeps front and back from overlapping, so the subtraction for the number below
  // cannot wrap. DORINFO.DEF just passes, with an empty number and node 0.
  if (name.size() < kFront.size() + kBack.size() || name.compare(0, kFront.size(), kFront) != 0 ||
      name.compare(name.size() - kBack.size(), kBack.size(), kBack) != 0) {
    return std::nullopt;
  }
  const std::string number = name.substr(kFront.size(), name.size() - kFront.size() - kBack.size());
  if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
    // Digits alone always give a value here, and one too long for the type stays at its maximum,
    // so DORINFO70000.DEF yields node 65535.
    const std::optional<long long> n = WholeNumber(number);
    *node = static_cast<int>(std::min<long long>(*n, kMaxNode));
  }
  return DropFileKind::kDorinfo;
}

DropFileKind DropFileKindOfContent(std::string_view bytes) {
  const DropFileLines lines(bytes);
  const std::string first = lines.Text(1);
  if (lines.Count() == 11 && (first == "0" || first == "1" || first == "2")) return DropFileKind::kDoor32Sys;
  const std::string port = UpperAscii(first);
  // The first character after COM that is no digit must be the final colon: COM1: has it at index
  // 4 of 5 and matches, while COM1X: stops at the X and does not. The minimum of five characters
  // rules out COM: without a number.
  if (port.size() >= 5 && port.compare(0, 3, "COM") == 0 && port.back() == ':' &&
      port.find_first_not_of("0123456789", 3) == port.size() - 1) {
    return DropFileKind::kDoorSys;
  }
  return DropFileKind::kDorinfo;
}

void ReadDropFile(DoorContext& door) {
  std::string name;
  std::optional<ReadResult> file;
  if (!door.dropFileName.empty()) {
    name = door.dropFileName;
    file = ReadDoorFile(door.fs, name, kDropFileLimit);
  } else {
    // An empty file is deleted and the search moves on, but one that exists and fails to read
    // stops it, and NotRead then reports that file rather than a later one being used.
    for (const char* searched : kSearched) {
      name = door.state.boardDirectory + "\\" + searched;
      file = ReadDoorFile(door.fs, name, kDropFileLimit);
      if (file) break;
    }
  }
  if (!file) NotFound(door, door.dropFileName);
  if (!file->ok) NotRead(door, name, *file);

  int node = 0;
  const DropFileKind kind = DropFileKindOfName(name, &node).value_or(DropFileKindOfContent(file->data));
  DoorState& state = door.state;
  switch (kind) {
    case DropFileKind::kDorinfo:
      ParseDropFile(file->data, state);
      // The board names a node's DORINFOn.DEF; the one found in the board
      // directory says nothing of a node.
      state.node = door.dropFileName.empty() ? 0 : node;
      state.link = {};
      break;
    case DropFileKind::kDoorSys:
      ParseDoorSys(file->data, state);
      break;
    case DropFileKind::kDoor32Sys:
      ParseDoor32Sys(file->data, state);
      break;
  }
  // Set after the switch because each branch resets state.link, which would wipe the name.
  state.link.source = name;
}

}  // namespace kestal
