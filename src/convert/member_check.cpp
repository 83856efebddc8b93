/*
 * Judges lists of archive members and compares two of them, working on the lists alone without
 * touching the disk. Paths are first brought to one normal form, so that differently written names
 * of one place meet as the same key. The refusal checks build on each other: what cannot be
 * unpacked cannot be repacked either. The comparison gathers each side into files and folders,
 * strikes out matches, and reports the first difference or leftover. An empty string means no
 * objection; anything else is the reason, worded for a message.
 */
#include "convert/member_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>

#include "host/ascii.h"
#include "listing/shown_name.h"

namespace kestal {

namespace {

std::string Shown(const std::string& path) { return " (" + ShownHostName(path) + ")"; }

// True for an absolute path or one with a ".." part at any depth, even where the path would come
// back inside, as "a/../b" does. Whole parts are compared, so a name like "..a" passes.
bool LeavesTheTop(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

struct FileData {
  uint64_t size;
  uint64_t digest;
};

// The pair's key must be const, as in the map's own value type: with a plain string key the
// argument would be converted to a temporary, and the returned reference would dangle.
const std::string& NameOf(const std::pair<const std::string, FileData>& entry) { return entry.first; }
const std::string& NameOf(const std::string& entry) { return entry; }

// A side of a comparison: files by path, and every folder, named or implied.
struct Contents {
  std::map<std::string, FileData> files;
  std::set<std::string> folders;
};

Contents Collect(const std::vector<ArchiveMember>& members) {
  Contents contents;
  for (const ArchiveMember& member : members) {
    const std::string path = NormalMemberPath(member.path);
    if (path.empty()) continue;
    if (member.kind == MemberKind::kDirectory) {
      contents.folders.insert(path);
    } else {
      // A path listed twice keeps the data of its last member.
      contents.files[path] = FileData{member.size, member.digest};
    }
    // Every parent counts as a folder: "a/b/c.txt" adds "a" and "a/b". So a list that names its
    // folders equals one that only implies them, while an empty folder has to be named.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      contents.folders.insert(path.substr(0, slash));
    }
  }
  return contents;
}

// Takes `path` out of `names`, as written or, with ignoreCase, in another
// case (and the file's data into *data); false when it is not there.
template <typename Map>
bool TakeMatch(Map& names, const std::string& path, bool ignoreCase, FileData* data = nullptr) {
  auto it = names.find(path);
  if (it == names.end() && ignoreCase) {
    it = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return EqualsIgnoringCase(NameOf(entry), path); });
  }
  if (it == names.end()) return false;
  // Decided at compile time, since the elements of the folder set have no second part to read.
  if constexpr (std::is_same_v<Map, std::map<std::string, FileData>>) {
    if (data) *data = it->second;
  }
  // Erasing makes each name match once only, and what remains at the end is the surplus. The data
  // is copied before this, as the iterator is invalid afterwards.
  names.erase(it);
  return true;
}

std::string FileDifference(const std::string& path, const FileData& want, const FileData& got) {
  if (got.size != want.size) {
    return ShownHostName(path) + ": " + std::to_string(got.size) + " bytes, not " + std::to_string(want.size);
  }
  if (got.digest != want.digest) return ShownHostName(path) + " is not the same";
  return "";
}

}  // namespace

std::string KindText(MemberKind kind) {
  switch (kind) {
    case MemberKind::kFile:
      return "a file";
    case MemberKind::kDirectory:
      return "a folder";
    case MemberKind::kSymlink:
      return "a symbolic link";
    case MemberKind::kHardLink:
      return "a hard link";
    case MemberKind::kOther:
      break;
  }
  return "a device, pipe or socket";
}

std::string KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kRegular:
      return KindText(MemberKind::kFile);
    case EntryKind::kDirectory:
      return KindText(MemberKind::kDirectory);
    case EntryKind::kSymlink:
      return KindText(MemberKind::kSymlink);
    case EntryKind::kOther:
      break;
  }
  return KindText(MemberKind::kOther);
}

// Joins the parts that are neither empty nor ".": "./a//b/" becomes "a/b", and "./" becomes empty,
// meaning the top itself. ".." parts are kept for LeavesTheTop to find.
std::string NormalMemberPath(const std::string& path) {
  std::string normal;
  size_t start = 0;
  if (!path.empty() && path[0] == '/') normal.push_back('/');  // kept, to be refused
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!normal.empty() && normal.back() != '/') normal += '/';
      normal += part;
    }
    start = end + 1;
  }
  return normal;
}

std::string WhyNotUnpackable(const std::vector<ArchiveMember>& members) {
  std::map<std::string, MemberKind> seen;
  for (const ArchiveMember& member : members) {
    const std::string path = NormalMemberPath(member.path);
    // Tests the raw path, because a nameless member and "./" both have an empty normal path and
    // only the latter is acceptable.
    if (member.path.empty()) return "it holds a member without a name";
    if (path.empty()) continue;  // the top itself
    if (LeavesTheTop(path)) return "it holds a member outside the work directory" + Shown(member.path);
    if (member.kind != MemberKind::kFile && member.kind != MemberKind::kDirectory) {
      return "it holds " + KindText(member.kind) + Shown(path);
    }
    if (member.encrypted) return "it holds an encrypted file" + Shown(path);
    // Keyed by the normal path, so "x" and "./x" collide. When the path is already there, emplace
    // changes nothing and yields the earlier member's kind.
    auto [at, added] = seen.emplace(path, member.kind);
    // A folder named twice is one folder; a file named twice, or a file and a
    // folder of one name, would lose one of them on unpacking.
    if (!added && !(at->second == MemberKind::kDirectory && member.kind == MemberKind::kDirectory)) {
      return "it holds two members named " + ShownHostName(path);
    }
  }
  return "";
}

std::string WhyNotRepackable(const std::vector<ArchiveMember>& members) {
  if (std::string why = WhyNotUnpackable(members); !why.empty()) return why;
  bool anyFile = false;
  for (const ArchiveMember& member : members) {
    const std::string path = NormalMemberPath(member.path);
    if (path.empty()) continue;
    // Only the first part matters: "-x/a" is refused and shown as "-x", while "sub/-x" passes.
    if (path[0] == '-') {
      const size_t slash = path.find('/');
      return "it holds a file whose name begins with \"-\"" + Shown(path.substr(0, slash));
    }
    if (member.kind == MemberKind::kFile) anyFile = true;
  }
  if (!anyFile) return "it holds no files";
  return "";
}

std::string MemberDifference(const std::vector<ArchiveMember>& expected, const std::vector<ArchiveMember>& found,
                             bool ignoreCase) {
  const Contents want = Collect(expected);
  Contents have = Collect(found);
  // Names as written are matched first, so that one in another case is only
  // ever taken by a name that has no match of its own.
  std::vector<std::pair<std::string, FileData>> pending;
  for (const auto& [path, data] : want.files) {
    FileData got{};
    if (!TakeMatch(have.files, path, false, &got)) {
      pending.emplace_back(path, data);
      continue;
    }
    if (std::string why = FileDifference(path, data, got); !why.empty()) return why;
  }
  // With ignoreCase, expected "Ab" and "aB" against found "aB" and "ab": the first pass pairs "aB"
  // with itself, and "Ab" then takes "ab". In a single pass "Ab" would take "aB" first.
  for (const auto& [path, data] : pending) {
    FileData got{};
    if (!TakeMatch(have.files, path, ignoreCase, &got)) return ShownHostName(path) + " is missing";
    if (std::string why = FileDifference(path, data, got); !why.empty()) return why;
  }
  if (!have.files.empty()) return ShownHostName(have.files.begin()->first) + " is one too many";
  std::vector<std::string> pendingFolders;
  for (const std::string& folder : want.folders) {
    if (!TakeMatch(have.folders, folder, false)) pendingFolders.push_back(folder);
  }
  for (const std::string& folder : pendingFolders) {
    if (!TakeMatch(have.folders, folder, ignoreCase)) return "folder " + ShownHostName(folder) + " is missing";
  }
  if (!have.folders.empty()) return "folder " + ShownHostName(*have.folders.begin()) + " is one too many";
  return "";
}

}  // namespace kestal
