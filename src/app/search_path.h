#pragma once

// Where support files are looked for: the directories of the DOS PATH
// (KESTAL_PATH, or the host's PATH), then the board directory; all of them.

#include <optional>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/file_system.h"

namespace kestal {

struct SearchPath {
  std::vector<std::string> directories;  // no trailing "\"
  void Append(std::string directory);
};

SearchPath BuildSearchPath(const Environment& env);

// First match: the name as written, then each directory in order.
std::optional<std::string> FindControlFile(FileSystem& fs, const SearchPath& path, const std::string& name);
// When FindControlFile finds nothing: the first thing under the name that is no
// readable control file (a directory, a file that cannot be read) and why, in
// the same order of search; empty when there is nothing at all under the name.
std::string WhyNoControlFile(FileSystem& fs, const SearchPath& path, const std::string& name);
// The current directory, else the last directory that holds the file.
std::optional<std::string> FindSupportFile(FileSystem& fs, const SearchPath& path, const std::string& name);

}  // namespace kestal
