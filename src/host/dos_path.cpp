/*
 * Cuts a path into drive, rooted flag and components in one pass, copying no text.
 */
#include "host/dos_path.h"

#include "host/ascii.h"

namespace kestal {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

DosPath ParseDosPath(std::string_view path) {
  DosPath parsed;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = UpperAscii(path[0]);
    if (letter >= 'A' && letter <= 'Z') {
      parsed.drive = letter;
      path.remove_prefix(2);
    }
  }
  parsed.rooted = !path.empty() && IsPathSeparator(path[0]);
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    // Empty stretches are dropped: "c:\a\\b" gives drive C, rooted, then "a" and "b"; "1:x" stays
    // one component.
    if (end > pos) parsed.components.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parsed;
}

}  // namespace kestal
