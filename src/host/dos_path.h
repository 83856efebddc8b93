#pragma once

// Pure parsing of the paths the system writes: an optional drive letter and
// colon, then components separated by "\" or "/". Nothing here touches the host.

#include <string_view>
#include <vector>

namespace kestal {

struct DosPath {
  char drive = 0;         // upper-case drive letter, 0 when the path names none
  bool rooted = false;    // a separator follows the drive (or starts the path)
  std::vector<std::string_view> components;  // non-empty parts, views into the path
};

DosPath ParseDosPath(std::string_view path);

bool IsPathSeparator(char c);

}  // namespace kestal
