#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "host/ascii.h"
#include "host/clock.h"
#include "host/descriptor.h"
#include "host/directory_entries.h"
#include "host/dos_path.h"
#include "host/file_view.h"
#include "host/prefix_sort.h"

namespace kestal {

namespace {

// Why a directory was not opened: a link or something else at its name is
// named as such (O_NOFOLLOW reports a link as a loop, which would mislead).
std::string NotEnteredFailure(std::string_view path, const std::string& hostPath, int error,
                              std::string_view verb = "change to directory") {
  struct stat st;
  if ((error == ELOOP || error == ENOTDIR) && lstat(hostPath.c_str(), &st) == 0) {
    std::string message = "Cannot ";
    message.append(verb).append(" ").append(path);
    if (S_ISLNK(st.st_mode)) return message + ": it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return message + ": it is not a directory";
  }
  return FailureMessage(verb, path, error);
}

std::string Join(const std::string& prefix, std::string_view name) {
  std::string joined = prefix;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(name);
  return joined;
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

UniqueFd OpenDirectory(const std::string& hostPath) {
  return UniqueFd(open(hostPath.empty() ? "." : hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The directory itself, never one that a link at its name leads to.
UniqueFd OpenRealDirectory(const std::string& hostPath) {
  return UniqueFd(open(hostPath.empty() ? "." : hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The entry of `directory` that equals `name` ignoring ASCII case; where several
// do, the first in byte order, so that the choice never depends on the order
// the directory happens to keep.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name) {
  const UniqueFd fd = OpenDirectory(directory);
  if (!fd.IsOpen()) return std::nullopt;
  std::optional<std::string> best;
  ForEachEntry(fd.Get(), [&](const char* entryName, unsigned char) {
    std::string_view candidate(entryName);
    if (candidate == "." || candidate == "..") return;
    if (!EqualsIgnoringCase(candidate, name)) return;
    if (!best || candidate < *best) best = std::string(candidate);
  });
  return best;
}

void SyncDirectory(const std::string& directory) {
  const UniqueFd fd = OpenDirectory(directory);
  // Some file systems refuse fsync on a directory; the rename itself is done.
  if (fd.IsOpen()) fsync(fd.Get());
}

std::pair<std::string, std::string> SplitHostPath(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return {".", hostPath};
  if (slash == 0) return {"/", hostPath.substr(1)};
  return {hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^
                      (static_cast<unsigned long>(counter.fetch_add(1)) * 0x9E3779B1ul);
  char name[40];
  std::snprintf(name, sizeof name, ".kestal-%08lx.tmp", mix & 0xffffffffUL);
  return name;
}

// A new hidden work file in `directory`, readable by its owner only; its host
// path in `path`. None, with `error`, when it cannot be made.
UniqueFd CreateHidden(const std::string& directory, std::string& path, int& error) {
  error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = Join(directory, TemporaryName());
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.IsOpen()) return fd;
    error = errno;
  }
  return UniqueFd();
}

// The file `path` made anew, readable by its owner only. Whatever stands at
// the name already (a work file that could not be read, a link) is removed
// first, never written through, so that neither what it held nor who could
// read it carries over. None, with `error`, when it cannot be made.
UniqueFd CreateAnew(const std::string& path, int& error) {
  error = EEXIST;
  for (int attempt = 0; attempt < 3 && error == EEXIST; ++attempt) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.IsOpen()) return fd;
    error = errno;
    if (error == EEXIST && unlink(path.c_str()) != 0 && errno != ENOENT) error = errno;
  }
  return UniqueFd();
}

// What a finished file takes over from the file it stands for: its mode and,
// where the process may set them, its owner and group.
struct Attributes {
  mode_t mode = 0644;
  bool hasOwner = false;
  uid_t owner = 0;
  gid_t group = 0;
};

// The name of a writer's hidden work file: ".kestal-", eight hex digits, ".tmp".
bool IsWorkFileName(std::string_view name) {
  constexpr std::string_view kPrefix = ".kestal-";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() != kPrefix.size() + 8 + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view digits = name.substr(kPrefix.size(), 8);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Where a writer writes. A new file goes into a hidden file beside the target,
// put in place with one rename at Commit, so that the target is at every
// moment either the old file or the complete new one. A work file is written
// under its own name and stays there for its caller to rename. Either is
// created readable by its owner only and gets the final owner and mode just
// before it is flushed.
struct WriterPlace {
  std::string directory;  // host path
  std::string written;    // host path of the file being written
  std::string leaf;       // the target's name in `directory`; empty for a work file
  std::string dosPath;    // for messages
};

class HostFileWriter : public FileWriter {
 public:
  HostFileWriter(UniqueFd fd, WriterPlace place, Attributes attributes)
      : fd_(std::move(fd)), place_(std::move(place)), attributes_(attributes) {
    buffer_.reserve(kBufferSize);
  }

  ~HostFileWriter() override {
    if (!finished_) Discard();
  }

  void Write(std::string_view bytes) override {
    if (finished_ || error_ != 0) return;
    if (buffer_.size() + bytes.size() <= kBufferSize) {
      buffer_.append(bytes);
      return;
    }
    if (!Flush()) return;
    if (bytes.size() >= kBufferSize) {
      Put(bytes.data(), bytes.size());
    } else {
      buffer_.append(bytes);
    }
  }

  IoResult Commit() override {
    if (finished_) return committed_ ? IoResult::Ok() : IoResult::Fail(failure_);
    const bool renamed = !place_.leaf.empty();
    if (Flush()) TakeAttributes();
    if (error_ == 0 && fsync(fd_.Get()) != 0) error_ = errno;
    if (error_ == 0) error_ = fd_.Close();
    if (error_ == 0 && renamed && rename(place_.written.c_str(), TargetPath().c_str()) != 0) error_ = errno;
    if (error_ != 0) {
      failure_ = FailureMessage("write", place_.dosPath, error_);
      Discard();
      return IoResult::Fail(failure_);
    }
    if (renamed) SyncDirectory(place_.directory);
    finished_ = true;
    committed_ = true;
    return IoResult::Ok();
  }

 private:
  static constexpr size_t kBufferSize = 256 * 1024;
  static constexpr uint64_t kWriteBehind = 8 << 20;

  bool Flush() {
    if (error_ != 0) return false;
    if (!buffer_.empty() && !Put(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }

  // Writes, and has the disk start on every few megabytes written, so that the
  // flush at Commit finds most of a large file there already instead of
  // writing it all while the run waits.
  bool Put(const char* data, size_t size) {
    if (!WriteAll(fd_.Get(), std::string_view(data, size))) {
      error_ = errno;
      return false;
    }
    written_ += size;
    if (written_ - writingFrom_ >= kWriteBehind) {
      sync_file_range(fd_.Get(), static_cast<off_t>(writingFrom_), static_cast<off_t>(written_ - writingFrom_),
                      SYNC_FILE_RANGE_WRITE);
      writingFrom_ = written_;
    }
    return true;
  }

  // The owner first: a change of owner may clear mode bits that the mode then
  // sets. A process that may not give the file away (not root) keeps what it
  // can: the group where it belongs to it, else its own.
  void TakeAttributes() {
    if (attributes_.hasOwner && fchown(fd_.Get(), attributes_.owner, attributes_.group) != 0 &&
        fchown(fd_.Get(), static_cast<uid_t>(-1), attributes_.group) != 0) {
      // Neither is ours to give: the file stays the running user's.
    }
    if (fchmod(fd_.Get(), attributes_.mode) != 0) {
      // A file system without modes (FAT, some shares) keeps the new file as
      // it was made: open to its owner only, never to more.
    }
  }

  // A file of the same name in another letter case is replaced and keeps its
  // name, as on DOS; it is looked up now, since it may have come or gone while
  // the file was written.
  std::string TargetPath() const {
    std::string exact = Join(place_.directory, place_.leaf);
    if (Exists(exact)) return exact;
    if (auto stored = FindIgnoringCase(place_.directory, place_.leaf)) return Join(place_.directory, *stored);
    return exact;
  }

  void Discard() {
    fd_.Reset();
    unlink(place_.written.c_str());
    finished_ = true;
  }

  UniqueFd fd_;
  WriterPlace place_;
  Attributes attributes_;
  std::string buffer_;
  uint64_t written_ = 0;      // bytes handed to the file
  uint64_t writingFrom_ = 0;  // where the part not yet sent to the disk begins
  int error_ = 0;
  bool finished_ = false;
  bool committed_ = false;
  std::string failure_;
};

// flock on the directories themselves: the kernel drops the locks with the
// last descriptor, also when the process is killed.
class HostDirectoryLock : public DirectoryLock {
 public:
  // Keeps `fd` open for as long as the lock lives; returns it.
  int Own(UniqueFd fd) { return fds_.emplace_back(std::move(fd)).Get(); }

 private:
  std::vector<UniqueFd> fds_;
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

// Opens the subdirectory `name` of `parent` for emptying, never through a link.
// A folder that an archive unpacked without read, write or search permission for
// its owner is given them back first, so that what it holds can be removed; the
// mode is changed through a handle on the directory itself, so no link that
// appears at the name in between is followed.
UniqueFd OpenForEmptying(int parent, const char* name) {
  UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen() && errno == EACCES) {
    const UniqueFd pinned(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.IsOpen()) return fd;
    std::string self = "/proc/self/fd/" + std::to_string(pinned.Get());
    if (chmod(self.c_str(), S_IRWXU) == 0) fd.Reset(openat(pinned.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd;
  }
  if (!fd.IsOpen()) return fd;
  struct stat st;
  if (fstat(fd.Get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(fd.Get(), (st.st_mode & 07777) | S_IRWXU);
  }
  return fd;
}

int RemoveEntry(int parentFd, const std::string& name);

// Removes every entry of the open directory `fd`, depth first. Links and other
// non-directories are unlinked where they stand. Returns 0, or the first error.
int EmptyOpenDirectory(int fd) {
  // The names are taken first: removing entries while the directory is read
  // may make the kernel skip some.
  std::vector<std::string> names;
  int error = ForEachEntry(fd, [&](const char* name, unsigned char) {
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  });
  for (const std::string& name : names) {
    const int failed = RemoveEntry(fd, name);
    if (error == 0) error = failed;
  }
  return error;
}

// Removes the entry `name` of `parentFd`, a directory with all it holds.
int RemoveEntry(int parentFd, const std::string& name) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  const UniqueFd sub = OpenForEmptying(parentFd, name.c_str());
  if (!sub.IsOpen()) return errno;
  const int error = EmptyOpenDirectory(sub.Get());
  if (error != 0) return error;
  return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// ---------------------------------------------------------------------------
// Work directories: in the shared parent, a run's directory is named by eight
// letters and digits, and its lock file, which holds its records, by the same
// name with ".RUN". The lock file is made first and removed last, so a
// directory without one is left over; the lock file's flock is the hold. Its
// descriptor is inherited by every program the run starts, so that the hold
// outlives a killed run for as long as one of its archivers still runs.
// Making a directory and looking for leftovers both take a short flock on the
// parent, so that no run ever takes a directory that another is making.

constexpr std::string_view kLockSuffix = ".RUN";
constexpr size_t kWorkIdLength = 8;

bool IsWorkId(std::string_view name) {
  return name.size() == kWorkIdLength &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool IsWorkLockName(std::string_view name) {
  return name.size() == kWorkIdLength + kLockSuffix.size() && name.substr(kWorkIdLength) == kLockSuffix &&
         IsWorkId(name.substr(0, kWorkIdLength));
}

std::string NewWorkId() {
  constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kWorkIdLength] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const std::string fallback = TemporaryName();
    for (size_t i = 0; i < kWorkIdLength; ++i) random[i] = static_cast<unsigned char>(fallback[8 + i] * 31 + i);
  }
  std::string id;
  for (unsigned char r : random) id += kChars[r % kChars.size()];
  return id;
}

// Holds the parent's flock for as long as it lives.
class ParentHold {
 public:
  explicit ParentHold(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ParentHold() { flock(fd_, LOCK_UN); }
  ParentHold(const ParentHold&) = delete;
  ParentHold& operator=(const ParentHold&) = delete;

 private:
  int fd_;
};

// The records in the lock file that `fd` has just opened.
std::vector<std::string> ReadRecords(int fd) {
  std::vector<std::string> lines;
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) data.append(buffer, static_cast<size_t>(n));
  }
  size_t start = 0;
  for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(data.substr(start, end - start));
  }
  return lines;  // a line cut short by a kill has no line end and is not one
}

class HostWorkDirectory : public WorkDirectory {
 public:
  // A run's directory `id`, held through `lockFd`; or, with an empty id, the
  // loose entries `loose` of a parent that an older kind of run left.
  HostWorkDirectory(std::string parentHost, UniqueFd parentFd, std::string id, UniqueFd lockFd,
                    std::vector<std::string> loose = {})
      : parentHost_(std::move(parentHost)),
        parentFd_(std::move(parentFd)),
        id_(std::move(id)),
        lockFd_(std::move(lockFd)),
        loose_(std::move(loose)) {
    const std::string parentName = SplitHostPath(parentHost_).second;
    hostPath_ = id_.empty() ? parentHost_ : Join(parentHost_, id_);
    shownName_ = id_.empty() ? parentName : parentName + "\\" + id_;
  }

  const std::string& HostPath() const override { return hostPath_; }
  const std::string& ShownName() const override { return shownName_; }

  std::vector<std::string> Records() override {
    if (id_.empty()) return {};
    const UniqueFd fd(openat(parentFd_.Get(), LockName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) return {};
    return ReadRecords(fd.Get());
  }

  IoResult Record(const std::string& line) override {
    return WriteRecords(line + "\n", O_APPEND);
  }

  IoResult Remove() override {
    int error = 0;
    if (id_.empty()) {
      for (const std::string& name : loose_) {
        const int failed = RemoveEntry(parentFd_.Get(), name);
        if (error == 0) error = failed;
      }
    } else {
      error = RemoveEntry(parentFd_.Get(), id_);
      // The lock file goes last: without it the directory would count as left over.
      if (error == 0 && unlinkat(parentFd_.Get(), LockName().c_str(), 0) != 0 && errno != ENOENT) error = errno;
    }
    // Another run's directory in it keeps the parent; so does one being made.
    rmdir(parentHost_.c_str());
    if (error != 0) return IoResult::Fail(FailureMessage("remove the work directory", shownName_, error));
    return IoResult::Ok();
  }

 private:
  std::string LockName() const { return id_ + std::string(kLockSuffix); }

  IoResult WriteRecords(const std::string& text, int mode) {
    const UniqueFd fd(openat(parentFd_.Get(), LockName().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | mode));
    int error = fd.IsOpen() ? 0 : errno;
    if (fd.IsOpen() && !WriteAll(fd.Get(), text)) error = errno != 0 ? errno : EIO;
    if (error != 0) return IoResult::Fail(FailureMessage("write the records of", shownName_, error));
    return IoResult::Ok();
  }

  std::string parentHost_;
  UniqueFd parentFd_;
  std::string id_;
  UniqueFd lockFd_;  // the hold; none for the loose entries
  std::vector<std::string> loose_;
  std::string hostPath_;
  std::string shownName_;
};

// Directory entries are sorted by the prefix key of their names and then by
// the rest of the name.
// A directory entry's name, known by its prefix key and where it lies in the
// buffer of names read.
struct NameKey {
  uint64_t prefix;
  uint32_t offset;
  uint32_t length;
};

class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(const Environment& env) {
    // The mode a new file gets; umask can only be read by setting it.
    mode_t mask = umask(0);
    umask(mask);
    newFileMode_ = 0666 & ~mask;
    if (std::optional<std::string> wait = env.Get("KESTAL_LOCK_WAIT")) {
      char* end = nullptr;
      long seconds = std::strtol(wait->c_str(), &end, 10);
      // Anything past a day is as good as waiting for ever.
      if (!wait->empty() && *end == '\0' && seconds >= 0) lockWaitSeconds_ = std::min(seconds, 86400L);
    }
    std::string cwd = GetCwd();
    for (int i = 0; i < 26; ++i) {
      std::string variable = "KESTAL_DRIVE_";
      variable += static_cast<char>('A' + i);
      std::optional<std::string> value = env.Get(variable);
      if (!value || value->empty()) continue;
      std::string root = *value;
      // A relative mapping means the directory where the run started, not
      // wherever the current directory has moved to since.
      if (root[0] != '/' && !cwd.empty()) root = Join(cwd, root);
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      roots_[i] = root;
    }
  }

  bool FileExists(const std::string& path) override {
    if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
    Resolved r = Resolve(path);
    if (!r.mapped) return false;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return UniqueFd(open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)).IsOpen();
  }

  bool DirectoryExists(const std::string& path) override {
    if (path.empty()) return false;
    Resolved r = Resolve(path);
    if (!r.mapped) return false;
    struct stat st;
    return stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool PathExists(const std::string& path) override {
    if (path.empty()) return false;
    Resolved r = Resolve(path);
    return r.mapped && Exists(r.host);
  }

  IoResult CheckDirectory(const std::string& path) override {
    const std::string_view verb = "open directory";
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, path, r.drive));
    const std::string host = r.host.empty() ? "." : r.host;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return IoResult::Fail(FailureMessage(verb, path, errno));
    if (!S_ISDIR(st.st_mode)) return IoResult::Fail(FailureMessage(verb, path, ENOTDIR));
    // Listed through a descriptor, entered by a change of directory: both
    // permissions count, as the running user holds them.
    if (!OpenDirectory(host).IsOpen()) return IoResult::Fail(FailureMessage(verb, path, errno));
    if (faccessat(AT_FDCWD, host.c_str(), X_OK, AT_EACCESS) != 0) {
      return IoResult::Fail(FailureMessage(verb, path, errno));
    }
    return IoResult::Ok();
  }

  ReadResult ReadFile(const std::string& path) override {
    return ReadFileUpTo(path, std::numeric_limits<uint64_t>::max());
  }

  ReadResult ReadFileUpTo(const std::string& path, uint64_t limit) override {
    ReadResult result;
    struct stat st;
    std::string host;
    const UniqueFd fd = OpenRegularFile(path, st, host, result.error);
    if (!fd.IsOpen()) return result;
    if (static_cast<uint64_t>(st.st_size) > limit) return TooLarge(path, static_cast<uint64_t>(st.st_size));
    int error = ReadWhole(fd.Get(), static_cast<size_t>(st.st_size), result.data);
    if (error != 0) {
      result.data.clear();
      result.error = FailureMessage("read", path, error);
      return result;
    }
    result.ok = true;
    return result;
  }

  ViewResult ViewFile(const std::string& path) override { return View(path, FileViewKind::kMappedWhenLarge); }
  ViewResult ReadFileWatched(const std::string& path) override { return View(path, FileViewKind::kCopied); }

  std::unique_ptr<FileWriter> CreateFile(const std::string& path, std::string* error) override {
    return CreateFileLike(path, path, error);
  }

  std::unique_ptr<FileWriter> CreateFileLike(const std::string& path, const std::string& model,
                                             std::string* error) override {
    return StartWriter(path, model, false, error);
  }

  std::unique_ptr<FileWriter> CreateWorkFile(const std::string& path, const std::string& model,
                                             std::string* error) override {
    return StartWriter(path, model, true, error);
  }

  IoResult Rename(const std::string& from, const std::string& to) override {
    std::string verb = "rename";
    std::string named = from + " to " + to;
    Resolved source = Resolve(from);
    if (!source.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, named, source.drive));
    Resolved target = Resolve(to);
    if (!target.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, named, target.drive));
    if (rename(source.host.c_str(), target.host.c_str()) != 0) {
      return IoResult::Fail(FailureMessage(verb, named, errno));
    }
    std::string targetDirectory = SplitHostPath(target.host).first;
    std::string sourceDirectory = SplitHostPath(source.host).first;
    SyncDirectory(targetDirectory);
    if (sourceDirectory != targetDirectory) SyncDirectory(sourceDirectory);
    return IoResult::Ok();
  }

  IoResult AppendToFile(const std::string& path, std::string_view bytes) override {
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedDriveMessage("write", path, r.drive));
    UniqueFd fd(open(r.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsOpen()) return IoResult::Fail(FailureMessage("write", path, errno));
    struct stat st;
    int error = fstat(fd.Get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error == 0 && !WriteAll(fd.Get(), bytes)) error = errno;
    if (error == 0 && fsync(fd.Get()) != 0) error = errno;
    const int closed = fd.Close();
    if (error == 0) error = closed;
    if (error != 0) return IoResult::Fail(FailureMessage("write", path, error));
    return IoResult::Ok();
  }

  IoResult DeleteFile(const std::string& path) override {
    return Simple("delete", path, [](const char* host) { return unlink(host); });
  }
  IoResult RemoveDirectory(const std::string& path) override {
    return Simple("remove directory", path, [](const char* host) { return rmdir(host); });
  }
  IoResult ChangeDirectory(const std::string& path) override {
    return Simple("change to directory", path, [](const char* host) { return chdir(host); });
  }

  LockResult LockDirectories(const std::vector<std::string>& directories,
                             const std::function<void()>& waiting) override {
    auto lock = std::make_unique<HostDirectoryLock>();
    const std::vector<int> order = OpenForLocking(directories, *lock);
    LockResult result;
    const long long start = MonotonicMilliseconds();
    long long nextCall = start;
    for (const int fd : order) {
      for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        // A file system without locks (some network ones) cannot be shared safely
        // anyway; the run goes on as on a single machine.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const long long now = MonotonicMilliseconds();
        if (now >= nextCall) {
          waiting();
          nextCall += 1000;
        }
        if (now - start >= lockWaitSeconds_ * 1000LL) {
          result.waitedSeconds = static_cast<int>(lockWaitSeconds_);
          return result;
        }
        SleepMilliseconds(100);
      }
    }
    result.lock = std::move(lock);
    return result;
  }

  void RemoveWorkFiles(const std::string& directory) override { HostFileSystem::RemoveLeftovers(directory, ""); }

  void RemoveLeftovers(const std::string& directory, const std::string& workFileName) override {
    Resolved r = Resolve(directory);
    if (!r.mapped) return;
    const UniqueFd directoryFd = OpenDirectory(r.host);
    if (!directoryFd.IsOpen()) return;
    const int fd = directoryFd.Get();
    std::vector<std::string> found;
    // The work file as a lookup finds it: its exact name, else the first name
    // that matches it ignoring case. No name matches an empty one.
    std::optional<std::string> work;
    ForEachEntry(fd, [&](const char* name, unsigned char) {
      std::string_view entry(name);
      if (IsWorkFileName(entry)) {
        found.emplace_back(entry);
      } else if (EqualsIgnoringCase(entry, workFileName)) {
        const bool exactKept = work && *work == workFileName;
        if (entry == workFileName || (!exactKept && (!work || entry < *work))) work = std::string(entry);
      }
    });
    for (const std::string& name : found) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        unlinkat(fd, name.c_str(), 0);
      }
    }
    struct stat st;
    if (work && fstatat(fd, work->c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
        UniqueFd(openat(fd, work->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)).IsOpen()) {
      unlinkat(fd, work->c_str(), 0);
    }
  }

  PathResult LinkTarget(const std::string& path) override {
    PathResult result;
    result.ok = true;
    result.path = path;
    Resolved r = Resolve(path);
    struct stat st;
    if (!r.mapped || lstat(r.host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return result;
    char* real = realpath(r.host.c_str(), nullptr);
    if (!real) {
      result.ok = false;
      result.error = FailureMessage("follow the link", path, errno);
      return result;
    }
    result.path = real;
    std::free(real);
    return result;
  }

  bool IsReadOnly(const std::string& path) override {
    Resolved r = Resolve(path);
    struct stat st;
    if (!r.mapped || stat(r.host.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    if (faccessat(AT_FDCWD, r.host.c_str(), W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
  }

  ListResult ListFiles(const std::string& directory) override {
    ListResult result;
    Resolved r = Resolve(directory);
    if (!r.mapped) {
      result.error = UnmappedDriveMessage("read directory", directory, r.drive);
      return result;
    }
    const UniqueFd directoryFd = OpenDirectory(r.host);
    if (!directoryFd.IsOpen()) {
      result.error = FailureMessage("read directory", directory, errno);
      return result;
    }
    const int fd = directoryFd.Get();

    // Names go into one buffer and are sorted as small keys; the list gets them
    // copied in sorted order, so that whoever walks it reads memory in order.
    std::string arena;
    std::vector<NameKey> keys;
    arena.reserve(64 * 1024);
    keys.reserve(1024);
    int error = ForEachEntry(fd, [&](const char* name, unsigned char type) {
      if (name[0] == '.') return;
      if (type != DT_REG) {
        if (type != DT_LNK && type != DT_UNKNOWN) return;
        struct stat st;
        if (fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
      }
      size_t length = std::strlen(name);
      keys.push_back({PrefixKey(std::string_view(name, length)), static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(length)});
      arena.append(name, length);
    });
    if (error != 0) {
      result.error = FailureMessage("read directory", directory, error);
      return result;
    }

    const char* base = arena.data();
    auto keyOf = [](const NameKey& k) { return k.prefix; };
    auto nameOf = [base](const NameKey& k) { return std::string_view(base + k.offset, k.length); };
    PrefixSort(
        keys.data(), keys.data() + keys.size(), keyOf,
        [&](const NameKey& a, const NameKey& b) { return CompareFrom(nameOf(a), nameOf(b), 8) < 0; },
        [base](const NameKey& k) { __builtin_prefetch(base + k.offset + 8); });
    std::string bytes;
    bytes.reserve(arena.size());
    std::vector<NameList::Ref> refs;
    refs.reserve(keys.size());
    constexpr size_t kAhead = 16;  // the names lie all over the buffer
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k + kAhead < keys.size()) __builtin_prefetch(base + keys[k + kAhead].offset);
      refs.push_back({static_cast<uint32_t>(bytes.size()), keys[k].length});
      bytes.append(base + keys[k].offset, keys[k].length);
    }
    result.names = NameList(std::move(bytes), std::move(refs));
    result.ok = true;
    return result;
  }

  EntryList ListEntries(const std::string& directory) override {
    EntryList result;
    Resolved r = Resolve(directory);
    if (!r.mapped) {
      result.error = UnmappedDriveMessage("read directory", directory, r.drive);
      return result;
    }
    const UniqueFd fd = OpenRealDirectory(r.host);
    if (!fd.IsOpen()) {
      result.error = FailureMessage("read directory", directory, errno);
      return result;
    }
    int error = ForEachEntry(fd.Get(), [&](const char* name, unsigned char) {
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
      DirectoryEntry entry{name, EntryKind::kOther, 0};
      struct stat st;
      if (fstatat(fd.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.kind = KindOf(st.st_mode);
        if (entry.kind == EntryKind::kRegular) entry.size = static_cast<uint64_t>(st.st_size);
      }
      result.entries.push_back(std::move(entry));
    });
    if (error != 0) {
      result.entries.clear();
      result.error = FailureMessage("read directory", directory, error);
      return result;
    }
    std::sort(result.entries.begin(), result.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    result.ok = true;
    return result;
  }

  std::optional<DirectoryEntry> EntryAt(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    Resolved r = Resolve(path);
    if (!r.mapped) return std::nullopt;
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0) return std::nullopt;
    DirectoryEntry entry{SplitHostPath(r.host).second, KindOf(st.st_mode), 0};
    if (entry.kind == EntryKind::kRegular) entry.size = static_cast<uint64_t>(st.st_size);
    return entry;
  }

  IoResult EnterDirectory(const std::string& path) override {
    const char* verb = "change to directory";
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, path, r.drive));
    // O_NONBLOCK: a FIFO at the name must not hold the run up.
    const UniqueFd fd(open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) return IoResult::Fail(NotEnteredFailure(path, r.host, errno));
    if (fchdir(fd.Get()) != 0) return IoResult::Fail(FailureMessage(verb, path, errno));
    return IoResult::Ok();
  }

  IoResult EmptyDirectory(const std::string& path) override {
    const char* verb = "empty directory";
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, path, r.drive));
    const UniqueFd fd = OpenRealDirectory(r.host);
    if (!fd.IsOpen()) return IoResult::Fail(NotEnteredFailure(path, r.host, errno, verb));
    const int error = EmptyOpenDirectory(fd.Get());
    if (error != 0) return IoResult::Fail(FailureMessage(verb, path, error));
    return IoResult::Ok();
  }

  WorkDirectoryResult MakeWorkDirectory(const std::string& parent) override {
    const char* verb = "make a work directory in";
    Resolved r = Resolve(parent);
    if (!r.mapped) return {nullptr, UnmappedDriveMessage(verb, parent, r.drive)};
    const std::string parentHost = !r.host.empty() && r.host[0] == '/' ? r.host : Join(GetCwd(), r.host);
    // A run that finds the parent empty removes it; one that is making its
    // directory at that moment makes the parent again.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (mkdir(parentHost.c_str(), 0777) != 0 && errno != EEXIST) return {nullptr, FailureMessage(verb, parent, errno)};
      UniqueFd parentFd = OpenRealDirectory(parentHost);
      if (!parentFd.IsOpen() && errno == ENOENT) continue;
      if (!parentFd.IsOpen()) return {nullptr, NotEnteredFailure(parent, parentHost, errno, verb)};
      int error = 0;
      {
        ParentHold hold(parentFd.Get());
        for (int tries = 0; tries < 100; ++tries) {
          const std::string id = NewWorkId();
          const std::string lockName = id + std::string(kLockSuffix);
          // Not closed on exec: the archivers hold it too.
          UniqueFd lockFd(openat(parentFd.Get(), lockName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
          if (!lockFd.IsOpen() && errno == EEXIST) continue;
          if (!lockFd.IsOpen()) {
            error = errno;
            break;
          }
          if (flock(lockFd.Get(), LOCK_EX | LOCK_NB) != 0 || mkdirat(parentFd.Get(), id.c_str(), 0700) != 0) {
            error = errno;
            lockFd.Reset();
            unlinkat(parentFd.Get(), lockName.c_str(), 0);
            if (error == EEXIST) continue;  // a directory of that name left over
            break;
          }
          return {std::make_unique<HostWorkDirectory>(parentHost, std::move(parentFd), id, std::move(lockFd)), ""};
        }
      }
      if (error == ENOENT) continue;  // the parent went meanwhile
      return {nullptr, FailureMessage(verb, parent, error == 0 ? EEXIST : error)};
    }
    return {nullptr, FailureMessage(verb, parent, ENOENT)};
  }

  LeftoverWork TakeLeftoverWorkDirectories(const std::string& parent) override {
    LeftoverWork found;
    Resolved r = Resolve(parent);
    if (!r.mapped) return found;
    const std::string parentHost = !r.host.empty() && r.host[0] == '/' ? r.host : Join(GetCwd(), r.host);
    const UniqueFd parentFd = OpenRealDirectory(parentHost);
    if (!parentFd.IsOpen()) return found;
    ParentHold hold(parentFd.Get());
    TakeLeftovers(parentHost, parentFd.Get(), found);
    return found;
  }

  void TakeLeftovers(const std::string& parentHost, int parentFd, LeftoverWork& found) {
    std::vector<std::string> names;
    ForEachEntry(parentFd, [&](const char* name, unsigned char) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    auto present = [&](const std::string& name) { return std::binary_search(names.begin(), names.end(), name); };
    std::vector<std::string> loose;
    for (const std::string& name : names) {
      if (IsWorkLockName(name)) {
        UniqueFd lockFd(openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!lockFd.IsOpen()) continue;
        struct stat st;
        if (fstat(lockFd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // no lock file of ours
        if (flock(lockFd.Get(), LOCK_EX | LOCK_NB) != 0) {
          // In use: by a run that is still going, or by an archiver it left.
          if (errno == EWOULDBLOCK) {
            for (std::string& line : ReadRecords(lockFd.Get())) found.busyRecords.push_back(std::move(line));
          }
          continue;
        }
        UniqueFd ownParent(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
        if (!ownParent.IsOpen()) continue;
        found.taken.push_back(std::make_unique<HostWorkDirectory>(parentHost, std::move(ownParent),
                                                                  name.substr(0, kWorkIdLength), std::move(lockFd)));
      } else if (!(IsWorkId(name) && present(name + std::string(kLockSuffix)))) {
        loose.push_back(name);
      }
    }
    if (!loose.empty()) {
      UniqueFd ownParent(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
      if (ownParent.IsOpen()) {
        found.taken.push_back(std::make_unique<HostWorkDirectory>(parentHost, std::move(ownParent), "", UniqueFd(),
                                                                  std::move(loose)));
      }
    }
  }

  std::string CurrentDirectory() override { return GetCwd(); }

  std::optional<std::string> HostPath(const std::string& path) override {
    Resolved r = Resolve(path);
    if (!r.mapped) return std::nullopt;
    return r.host;
  }

 private:
  ViewResult View(const std::string& path, FileViewKind kind) {
    ViewResult result;
    struct stat st;
    std::string host;
    UniqueFd fd = OpenRegularFile(path, st, host, result.error);
    if (!fd.IsOpen()) return result;
    int error = 0;
    result.view = ViewOpenFile(std::move(fd), st, std::move(host), kind, &error);
    if (!result.view) result.error = FailureMessage("read", path, error);
    return result;
  }

  // Opens the regular file `path` for reading: its descriptor, with what fstat
  // says of it in `st` and its host path in `host`; or none, with `error` set.
  UniqueFd OpenRegularFile(const std::string& path, struct stat& st, std::string& host, std::string& error) {
    Resolved r = Resolve(path);
    if (!r.mapped) {
      error = UnmappedDriveMessage("open", path, r.drive);
      return UniqueFd();
    }
    if (stat(r.host.c_str(), &st) != 0) {
      error = FailureMessage("open", path, errno);
      return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
      // Directories, devices and pipes are no text files; a pipe would block.
      error = FailureMessage("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return UniqueFd();
    }
    UniqueFd fd(open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsOpen()) {
      error = FailureMessage("open", path, errno);
      return fd;
    }
    // What was opened, which may not be what was looked at a moment before.
    int failed = fstat(fd.Get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (failed != 0) {
      error = FailureMessage("open", path, failed);
      return UniqueFd();
    }
    host = std::move(r.host);
    return fd;
  }

  // A writer of `path` (CreateFileLike), or of the work file `path` in place
  // (CreateWorkFile), with the attributes of `model`.
  std::unique_ptr<FileWriter> StartWriter(const std::string& path, const std::string& model, bool workFile,
                                          std::string* error) {
    // The leaf's letter case is looked up once, when the file is put in place:
    // a look-up now as well would read a large directory twice. A work file
    // takes the name as given.
    Resolved r = Resolve(path, LeafLookup::kAsGiven);
    int failed = 0;
    if (r.mapped) {
      auto [directory, leaf] = SplitHostPath(r.host);
      if (leaf.empty()) {
        failed = EISDIR;
      } else {
        WriterPlace place{directory, workFile ? r.host : "", workFile ? "" : leaf, path};
        UniqueFd fd = workFile ? CreateAnew(place.written, failed) : CreateHidden(directory, place.written, failed);
        if (fd.IsOpen()) return std::make_unique<HostFileWriter>(std::move(fd), std::move(place), AttributesOf(model));
      }
    }
    if (error) {
      *error = r.mapped ? FailureMessage("create", path, failed) : UnmappedDriveMessage("create", path, r.drive);
    }
    return nullptr;
  }

  // Opens each directory (each once, however it is named) into `lock`, and
  // returns the descriptors to lock in the one order of every run, so that
  // two runs that each want two directories never hold one each and wait for
  // the other. A directory that cannot be opened is left out.
  std::vector<int> OpenForLocking(const std::vector<std::string>& directories, HostDirectoryLock& lock) const {
    struct Held {
      dev_t device;
      ino_t inode;
      int fd;
    };
    std::vector<Held> order;
    for (const std::string& directory : directories) {
      Resolved r = Resolve(directory);
      if (!r.mapped) continue;
      UniqueFd opened = OpenDirectory(r.host);
      if (!opened.IsOpen()) continue;
      const int fd = lock.Own(std::move(opened));
      struct stat st;
      if (fstat(fd, &st) != 0) continue;
      bool known = std::any_of(order.begin(), order.end(),
                               [&](const Held& h) { return h.device == st.st_dev && h.inode == st.st_ino; });
      // A second lock on a directory already in hand would wait for ourselves.
      if (!known) order.push_back({st.st_dev, st.st_ino, fd});
    }
    std::sort(order.begin(), order.end(), [](const Held& a, const Held& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    std::vector<int> fds;
    for (const Held& held : order) fds.push_back(held.fd);
    return fds;
  }

  struct Resolved {
    bool mapped = true;
    char drive = 0;
    std::string host;
  };

  static std::string GetCwd() {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return "";
    std::string result = cwd;
    std::free(cwd);
    return result;
  }

  // The host path of a DOS path: each existing component by its exact name, else
  // by the entry matching it ignoring case; from the first missing component on,
  // the rest as written. kAsGiven keeps the last component as written when it
  // does not exist exactly, for a caller that looks it up itself later.
  enum class LeafLookup { kIgnoringCase, kAsGiven };

  Resolved Resolve(const std::string& path, LeafLookup leafLookup = LeafLookup::kIgnoringCase) const {
    Resolved r;
    DosPath parsed = ParseDosPath(path);
    std::string base;
    if (parsed.drive != 0) {
      r.drive = parsed.drive;
      base = roots_[parsed.drive - 'A'];
      if (base.empty()) {
        r.mapped = false;
        return r;
      }
    } else if (parsed.rooted) {
      base = "/";
    }

    std::string exact = base;
    for (std::string_view component : parsed.components) exact = Join(exact, component);
    if (parsed.components.empty() || Exists(exact)) {
      r.host = std::move(exact);
      return r;
    }

    std::string host = base;
    size_t i = 0;
    for (; i < parsed.components.size(); ++i) {
      std::string candidate = Join(host, parsed.components[i]);
      if (Exists(candidate)) {
        host = std::move(candidate);
        continue;
      }
      if (leafLookup == LeafLookup::kAsGiven && i + 1 == parsed.components.size()) break;
      std::optional<std::string> stored = FindIgnoringCase(host, parsed.components[i]);
      if (!stored) break;
      host = Join(host, *stored);
    }
    for (; i < parsed.components.size(); ++i) host = Join(host, parsed.components[i]);
    r.host = std::move(host);
    return r;
  }

  template <typename Operation>
  IoResult Simple(std::string_view verb, const std::string& path, Operation operation) {
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedDriveMessage(verb, path, r.drive));
    if (operation(r.host.empty() ? "" : r.host.c_str()) != 0) return IoResult::Fail(FailureMessage(verb, path, errno));
    return IoResult::Ok();
  }

  // The attributes a new file takes from `model`: those of the regular file it
  // names (links followed), else the usual ones of a new file.
  Attributes AttributesOf(const std::string& model) const {
    Attributes attributes;
    attributes.mode = newFileMode_;
    Resolved r = Resolve(model);
    struct stat st;
    if (r.mapped && stat(r.host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      attributes.mode = st.st_mode & 07777;
      attributes.hasOwner = true;
      attributes.owner = st.st_uid;
      attributes.group = st.st_gid;
    }
    return attributes;
  }

  std::array<std::string, 26> roots_;
  mode_t newFileMode_ = 0644;
  long lockWaitSeconds_ = 60;
};

}  // namespace

std::unique_ptr<FileSystem> MakeHostFileSystem(const Environment& env) {
  return std::make_unique<HostFileSystem>(env);
}

std::optional<std::string> AbsoluteHostPath(FileSystem& fs, const std::string& path) {
  std::optional<std::string> host = fs.HostPath(path);
  if (host && !host->empty() && (*host)[0] != '/') {
    std::string base = fs.CurrentDirectory();
    if (!base.empty() && base.back() != '/') base += '/';
    *host = base + *host;
  }
  return host;
}

bool IsHiddenWorkFileName(std::string_view name) { return IsWorkFileName(name); }

}  // namespace kestal
