/*
 * Builds the list of directories from the environment and looks for the run's files along it. All
 * lookups try the name as given before any directory, and join directory and name with a
 * backslash, which is why the parsers strip a trailing separator. The control file and the support
 * files differ in which of several matches wins.
 */
#include "app/search_path.h"

namespace kestal {

void SearchPath::Append(std::string directory) {
  directories.push_back(std::move(directory));
}

namespace {

// The parts of `value` between the `separator`s, empty ones included.
std::vector<std::string> Parts(const std::string& value, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" lets the loop run once more after a final separator: "a;b;" gives "a", "b" and an
  // empty part, and an empty value gives one empty part. At the end start becomes size + 1, which
  // stops it.
  while (start <= value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    parts.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A DOS PATH: ";"-separated parts, each read from its drive letter (the character
// before its ":"); parts without a drive letter and empty parts are passed over.
void AppendDosPath(const std::string& value, SearchPath& path) {
  for (const std::string& part : Parts(value, ';')) {
    size_t colon = part.find(':');
    if (colon != std::string::npos && colon > 0) {
      // Whatever stands before the drive letter is cut off. "C:\BBS\" becomes "C:\BBS" and "C:\"
      // becomes "C:", to which the lookups add the backslash again.
      std::string directory = part.substr(colon - 1);
      if (!directory.empty() && directory.back() == '\\') directory.pop_back();
      path.Append(std::move(directory));
    }
  }
}

// The host PATH: ":"-separated host directories, one trailing "/" removed.
void AppendHostPath(const std::string& value, SearchPath& path) {
  for (std::string directory : Parts(value, ':')) {
    // The size test keeps the root "/" from being stripped to nothing and then dropped.
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (!directory.empty()) path.Append(std::move(directory));
  }
}

}  // namespace

SearchPath BuildSearchPath(const Environment& env) {
  SearchPath path;
  // Once KESTAL_PATH is found, PATH is not consulted, even if no part of the value has a drive
  // letter and the list stays empty.
  if (auto dos = env.Get("KESTAL_PATH")) {
    AppendDosPath(*dos, path);
  } else if (auto host = env.Get("PATH")) {
    AppendHostPath(*host, path);
  }
  return path;
}

std::optional<std::string> FindControlFile(FileSystem& fs, const SearchPath& path, const std::string& name) {
  if (fs.FileExists(name)) return name;
  // The first directory that holds the file wins.
  for (const std::string& directory : path.directories) {
    std::string candidate = directory + "\\" + name;
    if (fs.FileExists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string WhyNoControlFile(FileSystem& fs, const SearchPath& path, const std::string& name) {
  std::vector<std::string> candidates{name};
  for (const std::string& directory : path.directories) candidates.push_back(directory + "\\" + name);
  for (const std::string& candidate : candidates) {
    // Candidates come in the order of FindControlFile, and the first path that exists decides the
    // answer. The result is empty if that file can be read or if no candidate exists.
    if (!fs.PathExists(candidate)) continue;
    if (fs.DirectoryExists(candidate)) return "The control file " + candidate + " is a directory";
    ReadResult read = fs.ReadFile(candidate);
    return read.ok ? "" : read.error;
  }
  return "";
}

std::optional<std::string> FindSupportFile(FileSystem& fs, const SearchPath& path, const std::string& name) {
  if (fs.FileExists(name)) return name;
  std::optional<std::string> found;
  for (const std::string& directory : path.directories) {
    std::string candidate = directory + "\\" + name;
    // No early exit here: with the file in two directories of the path, the later one is returned.
    if (fs.FileExists(candidate)) found = candidate;
  }
  return found;
}

}  // namespace kestal
