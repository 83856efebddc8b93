#include "host/member_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/descriptor.h"
#include "host/directory_entries.h"
#include "host/io_result.h"

namespace kestal {

namespace {

// The size and digest of the file `name` in the directory `dirFd`.
bool DigestFile(int dirFd, const char* name, ArchiveMember& member) {
  const UniqueFd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsOpen()) return false;
  MemberDigest digest;
  uint64_t size = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    digest.Add(std::string_view(buffer, static_cast<size_t>(n)));
    size += static_cast<uint64_t>(n);
  }
  member.size = size;
  member.digest = digest.Value();
  return true;
}

// A directory on the way down: its descriptor, its path from the top and the
// names of its subdirectories not read yet. A subdirectory is opened only when
// its turn comes, so that one descriptor per level is held, however many
// directories a level has.
struct Level {
  UniqueFd fd;
  std::string path;
  std::vector<std::string> subdirectories;
};

// The entry `name` of the directory `dirFd` as a member at `path` from the
// top; a directory's name goes to `subdirectories`, to be read in its turn.
// False (the reason in `tree`) when it cannot be read.
bool ReadEntry(int dirFd, const char* name, std::string path, TreeListing& tree,
               std::vector<std::string>& subdirectories) {
  ArchiveMember member;
  member.path = std::move(path);
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    tree.error = FailureMessage("read", member.path, errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    member.kind = MemberKind::kFile;
    if (!DigestFile(dirFd, name, member)) {
      tree.error = FailureMessage("read", member.path, errno);
      return false;
    }
  } else if (S_ISDIR(st.st_mode)) {
    member.kind = MemberKind::kDirectory;
    subdirectories.emplace_back(name);
  } else {
    member.kind = S_ISLNK(st.st_mode) ? MemberKind::kSymlink : MemberKind::kOther;
  }
  tree.members.push_back(std::move(member));
  return true;
}

// Every entry of the open directory `level`, named `shown` in a message. False
// (the reason in `tree`) when one cannot be read.
bool ReadLevel(Level& level, const std::string& shown, TreeListing& tree) {
  bool ok = true;
  const int error = ForEachEntry(level.fd.Get(), [&](const char* name, unsigned char) {
    if (!ok || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    std::string path = level.path.empty() ? std::string(name) : level.path + "/" + name;
    ok = ReadEntry(level.fd.Get(), name, std::move(path), tree, level.subdirectories);
  });
  if (ok && error != 0) {
    tree.error = FailureMessage("read the directory", shown, error);
    ok = false;
  }
  return ok;
}

}  // namespace

TreeListing ReadTreeMembers(const std::string& hostDirectory) {
  TreeListing tree;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::vector<Level> levels;
  levels.push_back({UniqueFd(open(hostDirectory.c_str(), kFlags)), "", {}});
  bool ok = levels.back().fd.IsOpen();
  if (!ok) tree.error = FailureMessage("read the directory", hostDirectory, errno);
  if (ok) ok = ReadLevel(levels.back(), hostDirectory, tree);
  while (ok && !levels.empty()) {
    Level& level = levels.back();
    if (level.subdirectories.empty()) {
      levels.pop_back();
      continue;
    }
    const std::string name = std::move(level.subdirectories.back());
    level.subdirectories.pop_back();
    std::string path = level.path.empty() ? name : level.path + "/" + name;
    UniqueFd fd(openat(level.fd.Get(), name.c_str(), kFlags));
    if (!fd.IsOpen()) {
      tree.error = FailureMessage("read the directory", path, errno);
      ok = false;
      continue;
    }
    levels.push_back({std::move(fd), std::move(path), {}});  // `level` may move: not used past here
    ok = ReadLevel(levels.back(), levels.back().path, tree);
  }
  std::sort(tree.members.begin(), tree.members.end(),
            [](const ArchiveMember& a, const ArchiveMember& b) { return a.path < b.path; });
  tree.ok = ok;
  return tree;
}

}  // namespace kestal
