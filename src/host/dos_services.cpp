#include "host/dos_services.h"

#include <algorithm>
#include <string_view>

#include "host/dos_pattern.h"

namespace kestal {

namespace {

constexpr int16_t kNoSuchFile = 2;
constexpr int16_t kNoSuchPath = 3;
constexpr int16_t kNoMoreEntries = 18;

constexpr std::string_view kForbiddenInNames = "[]=+|*?</> ,";

bool HasDrivePrefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Splits a path into its directory (kept with its separator, so "\" stays the
// root) and its last component. A bare name lives in the current directory.
std::pair<std::string, std::string> SplitLastComponent(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return {path.substr(0, separator + 1), path.substr(separator + 1)};
  if (HasDrivePrefix(path)) return {path.substr(0, 2), path.substr(2)};
  return {".", path};
}

// The name goes over the start of the buffer and never past its end; what the
// name does not cover stays as it was.
void PlaceName(const std::string& name, std::string& buffer) {
  size_t count = std::min(name.size(), buffer.size());
  buffer.replace(0, count, name, 0, count);
}

}  // namespace

int16_t DosServices::FindFirstEntry(const std::string& pattern, int16_t attribute, std::string& buffer) {
  found_.clear();
  next_ = 0;
  if (pattern.empty() || buffer.empty()) return -1;

  const auto split = SplitLastComponent(pattern);
  const std::string& directory = split.first;
  const std::string& wildcard = split.second;
  ListResult list = fs_.ListFiles(directory);
  if (!list.ok) return kNoSuchPath;
  bool hasWildcard = wildcard.find_first_of("*?") != std::string::npos;

  // The host keeps no DOS attribute bytes: every ordinary file has none, so a
  // search for entries with a given attribute finds nothing.
  if (attribute == 0) {
    found_ = list.names.ToStrings();
    if (wildcard != "*.*" && wildcard != "*") {
      auto unmatched = [&](const std::string& name) { return !MatchesDosPattern(name, wildcard); };
      found_.erase(std::remove_if(found_.begin(), found_.end(), unmatched), found_.end());
    }
  }
  if (found_.empty()) return hasWildcard ? kNoMoreEntries : kNoSuchFile;

  PlaceName(found_[0], buffer);
  next_ = 1;
  return 0;
}

int16_t DosServices::FindNextEntry(std::string& buffer) {
  std::fill(buffer.begin(), buffer.end(), ' ');
  if (next_ >= found_.size()) {
    found_.clear();
    next_ = 0;
    return kNoMoreEntries;
  }
  PlaceName(found_[next_++], buffer);
  return buffer.size() < 12 ? -1 : 0;
}

int16_t NewFileNameCode(std::string_view name) {
  if (name.empty()) return -1;
  size_t forbidden = name.find_first_of(kForbiddenInNames);
  if (forbidden != std::string_view::npos) return static_cast<unsigned char>(name[forbidden]);
  return 0;
}

}  // namespace kestal
