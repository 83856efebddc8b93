#include "host/member_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/descriptor.h"

namespace kestal {

namespace {

std::string Failure(const std::string& what, const std::string& path) {
  std::string text = "Cannot read ";
  if (!what.empty()) text += what + (path.empty() ? "" : " ");
  return text + path + ": " + std::strerror(errno);
}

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

// Directories still to read: descriptor and path from the top.
using PendingDirectories = std::vector<std::pair<UniqueFd, std::string>>;

// The entry `name` of the directory `dirFd` as a member at `path` from the
// top; a directory goes to `pending`, to be read in its turn. False (the
// reason in `tree`) when it cannot be read.
bool ReadEntry(int dirFd, const char* name, std::string path, TreeListing& tree, PendingDirectories& pending) {
  ArchiveMember member;
  member.path = std::move(path);
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    tree.error = Failure("", member.path);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    member.kind = MemberKind::kFile;
    if (!DigestFile(dirFd, name, member)) {
      tree.error = Failure("", member.path);
      return false;
    }
  } else if (S_ISDIR(st.st_mode)) {
    member.kind = MemberKind::kDirectory;
    UniqueFd sub(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.IsOpen()) {
      tree.error = Failure("the directory", member.path);
      return false;
    }
    pending.emplace_back(std::move(sub), member.path);
  } else {
    member.kind = S_ISLNK(st.st_mode) ? MemberKind::kSymlink : MemberKind::kOther;
  }
  tree.members.push_back(std::move(member));
  return true;
}

// Every entry of the open directory `dir`, which lies at `prefix` from the
// top. False (the reason in `tree`) when one cannot be read.
bool ReadDirectoryEntries(DIR* dir, const std::string& prefix, TreeListing& tree, PendingDirectories& pending) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno == 0) return true;
      tree.error = Failure("the directory", prefix);
      return false;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + name;
    if (!ReadEntry(dirfd(dir), name, std::move(path), tree, pending)) return false;
  }
}

}  // namespace

TreeListing ReadTreeMembers(const std::string& hostDirectory) {
  TreeListing tree;
  PendingDirectories pending;
  UniqueFd top(open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.IsOpen()) {
    tree.error = Failure("the directory", hostDirectory);
    return tree;
  }
  pending.emplace_back(std::move(top), "");
  bool ok = true;
  while (!pending.empty()) {
    auto [fd, prefix] = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ok ? fdopendir(fd.Get()) : nullptr;
    if (dir == nullptr) {
      if (ok) tree.error = Failure("the directory", prefix);
      ok = false;
      continue;
    }
    fd.Release();  // the directory stream closes it
    ok = ReadDirectoryEntries(dir, prefix, tree, pending);
    closedir(dir);
  }
  std::sort(tree.members.begin(), tree.members.end(),
            [](const ArchiveMember& a, const ArchiveMember& b) { return a.path < b.path; });
  tree.ok = ok;
  return tree;
}

}  // namespace kestal
