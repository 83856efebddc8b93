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
#include "host/dos_path.h"
#include "host/file_view.h"
#include "host/prefix_sort.h"

namespace kestal {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

std::string Failure(std::string_view verb, std::string_view path, int error) {
  std::string message = "Cannot ";
  message.append(verb).append(" ").append(path).append(": ").append(ErrorText(error));
  return message;
}

std::string UnmappedFailure(std::string_view verb, std::string_view path, char drive) {
  std::string message = "Cannot ";
  message.append(verb).append(" ").append(path);
  message.append(": drive ").append(1, drive).append(": is not mapped (set KESTAL_DRIVE_");
  message.append(1, drive).append(")");
  return message;
}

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
  return Failure(verb, path, error);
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

// Calls visit(name, type) for every entry of the open directory `fd`. Entries
// are read in large batches straight from the kernel, which makes a pass over a
// directory of many thousand files markedly cheaper than readdir's small reads.
// Returns 0, or the error of a failed read.
template <typename Visit>
int ForEachEntry(int fd, Visit&& visit) {
  constexpr size_t kBatch = 256 * 1024;
  std::unique_ptr<char[]> batch(new char[kBatch]);
  for (;;) {
    ssize_t got = getdents64(fd, batch.get(), kBatch);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(batch.get() + offset);
      offset += entry->d_reclen;
      visit(entry->d_name, entry->d_type);
    }
  }
}

int OpenDirectory(const std::string& hostPath) {
  return open(hostPath.empty() ? "." : hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entry of `directory` that equals `name` ignoring ASCII case; where several
// do, the first in byte order, so that the choice never depends on the order
// the directory happens to keep.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name) {
  int fd = OpenDirectory(directory);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> best;
  ForEachEntry(fd, [&](const char* entryName, unsigned char) {
    std::string_view candidate(entryName);
    if (candidate == "." || candidate == "..") return;
    if (!EqualsIgnoringCase(candidate, name)) return;
    if (!best || candidate < *best) best = std::string(candidate);
  });
  close(fd);
  return best;
}

void SyncDirectory(const std::string& directory) {
  int fd = OpenDirectory(directory);
  if (fd < 0) return;
  // Some file systems refuse fsync on a directory; the rename itself is done.
  fsync(fd);
  close(fd);
}

std::pair<std::string, std::string> SplitHostPath(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return {".", hostPath};
  if (slash == 0) return {"/", hostPath.substr(1)};
  return {hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

bool WriteAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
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

// Writes into a hidden file beside the target and puts it in place with one
// rename, so that the target is at every moment either the old file or the
// complete new one. The hidden file is created readable by its owner only and
// gets the final owner and mode just before the rename.
class HostFileWriter : public FileWriter {
 public:
  HostFileWriter(int fd, std::string directory, std::string temporary, std::string leaf, std::string dosPath,
                 Attributes attributes)
      : fd_(fd),
        directory_(std::move(directory)),
        temporary_(std::move(temporary)),
        leaf_(std::move(leaf)),
        dosPath_(std::move(dosPath)),
        attributes_(attributes) {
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
    if (Flush()) TakeAttributes();
    if (error_ == 0 && fsync(fd_) != 0) error_ = errno;
    if (error_ == 0) {
      int fd = fd_;
      fd_ = -1;
      if (close(fd) != 0) error_ = errno;
    }
    if (error_ == 0) {
      std::string target = TargetPath();
      if (rename(temporary_.c_str(), target.c_str()) != 0) error_ = errno;
    }
    if (error_ != 0) {
      failure_ = Failure("write", dosPath_, error_);
      Discard();
      return IoResult::Fail(failure_);
    }
    SyncDirectory(directory_);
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
    if (!WriteAll(fd_, data, size, error_)) return false;
    written_ += size;
    if (written_ - writingFrom_ >= kWriteBehind) {
      sync_file_range(fd_, static_cast<off_t>(writingFrom_), static_cast<off_t>(written_ - writingFrom_),
                      SYNC_FILE_RANGE_WRITE);
      writingFrom_ = written_;
    }
    return true;
  }

  // The owner first: a change of owner may clear mode bits that the mode then
  // sets. A process that may not give the file away (not root) keeps what it
  // can: the group where it belongs to it, else its own.
  void TakeAttributes() {
    if (attributes_.hasOwner && fchown(fd_, attributes_.owner, attributes_.group) != 0 &&
        fchown(fd_, static_cast<uid_t>(-1), attributes_.group) != 0) {
      // Neither is ours to give: the file stays the running user's.
    }
    if (fchmod(fd_, attributes_.mode) != 0) {
      // A file system without modes (FAT, some shares) keeps the new file as
      // it was made: open to its owner only, never to more.
    }
  }

  // A file of the same name in another letter case is replaced and keeps its
  // name, as on DOS; it is looked up now, since it may have come or gone while
  // the file was written.
  std::string TargetPath() const {
    std::string exact = Join(directory_, leaf_);
    if (Exists(exact)) return exact;
    if (auto stored = FindIgnoringCase(directory_, leaf_)) return Join(directory_, *stored);
    return exact;
  }

  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    finished_ = true;
  }

  int fd_;
  std::string directory_;
  std::string temporary_;
  std::string leaf_;
  std::string dosPath_;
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
  HostDirectoryLock() = default;
  HostDirectoryLock(const HostDirectoryLock&) = delete;
  HostDirectoryLock& operator=(const HostDirectoryLock&) = delete;
  ~HostDirectoryLock() override {
    for (int fd : fds_) close(fd);
  }
  void Own(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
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
int OpenForEmptying(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    int pinned = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pinned < 0) return -1;
    std::string self = "/proc/self/fd/" + std::to_string(pinned);
    if (chmod(self.c_str(), S_IRWXU) == 0) fd = openat(pinned, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = errno;
    close(pinned);
    errno = error;
    return fd;
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  return fd;
}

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
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && error == 0) error = errno;
      continue;
    }
    int flags = 0;
    if (S_ISDIR(st.st_mode)) {
      int sub = OpenForEmptying(fd, name.c_str());
      if (sub < 0) {
        if (error == 0) error = errno;
        continue;
      }
      int inner = EmptyOpenDirectory(sub);
      close(sub);
      if (inner != 0) {
        if (error == 0) error = inner;
        continue;
      }
      flags = AT_REMOVEDIR;
    }
    if (unlinkat(fd, name.c_str(), flags) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  return error;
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

// Removes the entry `name` of `parentFd`, a directory with all it holds.
int RemoveEntry(int parentFd, const std::string& name) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  const int sub = OpenForEmptying(parentFd, name.c_str());
  if (sub < 0) return errno;
  const int error = EmptyOpenDirectory(sub);
  close(sub);
  if (error != 0) return error;
  return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

class HostWorkDirectory : public WorkDirectory {
 public:
  // A run's directory `id`, held through `lockFd`; or, with an empty id, the
  // loose entries `loose` of a parent that an older kind of run left.
  HostWorkDirectory(std::string parentHost, int parentFd, std::string id, int lockFd,
                    std::vector<std::string> loose = {})
      : parentHost_(std::move(parentHost)),
        parentFd_(parentFd),
        id_(std::move(id)),
        lockFd_(lockFd),
        loose_(std::move(loose)) {
    const std::string parentName = SplitHostPath(parentHost_).second;
    hostPath_ = id_.empty() ? parentHost_ : Join(parentHost_, id_);
    shownName_ = id_.empty() ? parentName : parentName + "\\" + id_;
  }
  ~HostWorkDirectory() override {
    if (lockFd_ >= 0) close(lockFd_);
    close(parentFd_);
  }
  HostWorkDirectory(const HostWorkDirectory&) = delete;
  HostWorkDirectory& operator=(const HostWorkDirectory&) = delete;

  const std::string& HostPath() const override { return hostPath_; }
  const std::string& ShownName() const override { return shownName_; }

  std::vector<std::string> Records() override {
    std::vector<std::string> lines;
    if (id_.empty()) return lines;
    const int fd = openat(parentFd_, LockName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return lines;
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(data.substr(start, end - start));
    }
    return lines;  // a line cut short by a kill has no line end and is not one
  }

  IoResult Record(const std::string& line) override {
    return WriteRecords(line + "\n", O_APPEND);
  }

  IoResult ClearRecords() override { return WriteRecords("", O_TRUNC); }

  IoResult Remove() override {
    int error = 0;
    if (id_.empty()) {
      for (const std::string& name : loose_) {
        const int failed = RemoveEntry(parentFd_, name);
        if (error == 0) error = failed;
      }
    } else {
      error = RemoveEntry(parentFd_, id_);
      // The lock file goes last: without it the directory would count as left over.
      if (error == 0 && unlinkat(parentFd_, LockName().c_str(), 0) != 0 && errno != ENOENT) error = errno;
    }
    // Another run's directory in it keeps the parent; so does one being made.
    rmdir(parentHost_.c_str());
    if (error != 0) return IoResult::Fail(Failure("remove the work directory", shownName_, error));
    return IoResult::Ok();
  }

 private:
  std::string LockName() const { return id_ + std::string(kLockSuffix); }

  IoResult WriteRecords(const std::string& text, int mode) {
    const int fd = openat(parentFd_, LockName().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | mode);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      if (!WriteAll(fd, text.data(), text.size(), error)) error = error != 0 ? error : EIO;
      close(fd);
    }
    if (error != 0) return IoResult::Fail(Failure("write the records of", shownName_, error));
    return IoResult::Ok();
  }

  std::string parentHost_;
  int parentFd_;
  std::string id_;
  int lockFd_;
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
    int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    close(fd);
    return true;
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
    if (!r.mapped) return IoResult::Fail(UnmappedFailure(verb, path, r.drive));
    const std::string host = r.host.empty() ? "." : r.host;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return IoResult::Fail(Failure(verb, path, errno));
    if (!S_ISDIR(st.st_mode)) return IoResult::Fail(Failure(verb, path, ENOTDIR));
    // Listed through a descriptor, entered by a change of directory: both
    // permissions count, as the running user holds them.
    int fd = OpenDirectory(host);
    if (fd < 0) return IoResult::Fail(Failure(verb, path, errno));
    close(fd);
    if (faccessat(AT_FDCWD, host.c_str(), X_OK, AT_EACCESS) != 0) return IoResult::Fail(Failure(verb, path, errno));
    return IoResult::Ok();
  }

  ReadResult ReadFile(const std::string& path) override {
    return ReadFileUpTo(path, std::numeric_limits<uint64_t>::max());
  }

  ReadResult ReadFileUpTo(const std::string& path, uint64_t limit) override {
    ReadResult result;
    struct stat st;
    std::string host;
    int fd = OpenRegularFile(path, st, host, result.error);
    if (fd < 0) return result;
    if (static_cast<uint64_t>(st.st_size) > limit) {
      close(fd);
      return TooLarge(path, static_cast<uint64_t>(st.st_size));
    }
    int error = ReadWhole(fd, static_cast<size_t>(st.st_size), result.data);
    close(fd);
    if (error != 0) {
      result.data.clear();
      result.error = Failure("read", path, error);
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
    auto fail = [&](std::string message) -> std::unique_ptr<FileWriter> {
      if (error) *error = std::move(message);
      return nullptr;
    };
    // The leaf's letter case is looked up once, when the file is put in place:
    // a look-up now as well would read a large directory twice.
    Resolved r = Resolve(path, LeafLookup::kAsGiven);
    if (!r.mapped) return fail(UnmappedFailure("create", path, r.drive));
    auto [directory, leaf] = SplitHostPath(r.host);
    if (leaf.empty()) return fail(Failure("create", path, EISDIR));

    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = Join(directory, TemporaryName());
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      if (fd < 0 && errno != EEXIST) return fail(Failure("create", path, errno));
    }
    if (fd < 0) return fail(Failure("create", path, EEXIST));
    return std::make_unique<HostFileWriter>(fd, directory, temporary, leaf, path, AttributesOf(model));
  }

  IoResult Rename(const std::string& from, const std::string& to) override {
    std::string verb = "rename";
    std::string named = from + " to " + to;
    Resolved source = Resolve(from);
    if (!source.mapped) return IoResult::Fail(UnmappedFailure(verb, named, source.drive));
    Resolved target = Resolve(to);
    if (!target.mapped) return IoResult::Fail(UnmappedFailure(verb, named, target.drive));
    if (rename(source.host.c_str(), target.host.c_str()) != 0) {
      return IoResult::Fail(Failure(verb, named, errno));
    }
    std::string targetDirectory = SplitHostPath(target.host).first;
    std::string sourceDirectory = SplitHostPath(source.host).first;
    SyncDirectory(targetDirectory);
    if (sourceDirectory != targetDirectory) SyncDirectory(sourceDirectory);
    return IoResult::Ok();
  }

  IoResult AppendToFile(const std::string& path, std::string_view bytes) override {
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedFailure("write", path, r.drive));
    const int fd = open(r.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return IoResult::Fail(Failure("write", path, errno));
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error == 0 && WriteAll(fd, bytes.data(), bytes.size(), error) && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return IoResult::Fail(Failure("write", path, error));
    return IoResult::Ok();
  }

  IoResult DeleteFile(const std::string& path) override {
    return Simple("delete", path, [](const char* host) { return unlink(host); });
  }
  IoResult MakeDirectory(const std::string& path) override {
    return Simple("make directory", path, [](const char* host) { return mkdir(host, 0777); });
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
    struct Held {
      dev_t device;
      ino_t inode;
      int fd;
    };
    std::vector<Held> order;
    for (const std::string& directory : directories) {
      Resolved r = Resolve(directory);
      if (!r.mapped) continue;
      int fd = OpenDirectory(r.host);
      if (fd < 0) continue;
      lock->Own(fd);
      struct stat st;
      if (fstat(fd, &st) != 0) continue;
      bool known = std::any_of(order.begin(), order.end(),
                               [&](const Held& h) { return h.device == st.st_dev && h.inode == st.st_ino; });
      // A second lock on a directory already in hand would wait for ourselves.
      if (!known) order.push_back({st.st_dev, st.st_ino, fd});
    }
    // One order for every run, so that two runs that each want two directories
    // never hold one each and wait for the other.
    std::sort(order.begin(), order.end(), [](const Held& a, const Held& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });

    LockResult result;
    const double start = MonotonicSeconds();
    double nextCall = start;
    for (const Held& held : order) {
      for (;;) {
        if (flock(held.fd, LOCK_EX | LOCK_NB) == 0) break;
        // A file system without locks (some network ones) cannot be shared safely
        // anyway; the run goes on as on a single machine.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        double now = MonotonicSeconds();
        if (now >= nextCall) {
          waiting();
          nextCall += 1.0;
        }
        if (now - start >= static_cast<double>(lockWaitSeconds_)) {
          result.waitedSeconds = static_cast<int>(lockWaitSeconds_);
          return result;
        }
        timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
    result.lock = std::move(lock);
    return result;
  }

  void RemoveWorkFiles(const std::string& directory) override {
    Resolved r = Resolve(directory);
    if (!r.mapped) return;
    int fd = OpenDirectory(r.host);
    if (fd < 0) return;
    std::vector<std::string> found;
    ForEachEntry(fd, [&](const char* name, unsigned char) {
      if (IsWorkFileName(name)) found.emplace_back(name);
    });
    for (const std::string& name : found) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        unlinkat(fd, name.c_str(), 0);
      }
    }
    close(fd);
  }

  void RemoveLeftovers(const std::string& directory, const std::string& workFileName) override {
    Resolved r = Resolve(directory);
    if (!r.mapped) return;
    int fd = OpenDirectory(r.host);
    if (fd < 0) return;
    std::vector<std::string> found;
    // The work file as a lookup finds it: its exact name, else the first name
    // that matches it ignoring case.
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
    if (work && fstatat(fd, work->c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
      int file = openat(fd, work->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (file >= 0) {
        close(file);
        unlinkat(fd, work->c_str(), 0);
      }
    }
    close(fd);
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
      result.error = Failure("follow the link", path, errno);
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
      result.error = UnmappedFailure("read directory", directory, r.drive);
      return result;
    }
    int fd = OpenDirectory(r.host);
    if (fd < 0) {
      result.error = Failure("read directory", directory, errno);
      return result;
    }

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
    close(fd);
    if (error != 0) {
      result.error = Failure("read directory", directory, error);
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
      result.error = UnmappedFailure("read directory", directory, r.drive);
      return result;
    }
    int fd = open(r.host.empty() ? "." : r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      result.error = Failure("read directory", directory, errno);
      return result;
    }
    int error = ForEachEntry(fd, [&](const char* name, unsigned char) {
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
      DirectoryEntry entry{name, EntryKind::kOther, 0};
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.kind = KindOf(st.st_mode);
        if (entry.kind == EntryKind::kRegular) entry.size = static_cast<uint64_t>(st.st_size);
      }
      result.entries.push_back(std::move(entry));
    });
    close(fd);
    if (error != 0) {
      result.entries.clear();
      result.error = Failure("read directory", directory, error);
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
    if (!r.mapped) return IoResult::Fail(UnmappedFailure(verb, path, r.drive));
    // O_NONBLOCK: a FIFO at the name must not hold the run up.
    int fd = open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return IoResult::Fail(NotEnteredFailure(path, r.host, errno));
    int entered = fchdir(fd);
    int error = errno;
    close(fd);
    if (entered != 0) return IoResult::Fail(Failure(verb, path, error));
    return IoResult::Ok();
  }

  IoResult EmptyDirectory(const std::string& path) override {
    const char* verb = "empty directory";
    Resolved r = Resolve(path);
    if (!r.mapped) return IoResult::Fail(UnmappedFailure(verb, path, r.drive));
    int fd = open(r.host.empty() ? "." : r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return IoResult::Fail(NotEnteredFailure(path, r.host, errno, verb));
    int error = EmptyOpenDirectory(fd);
    close(fd);
    if (error != 0) return IoResult::Fail(Failure(verb, path, error));
    return IoResult::Ok();
  }

  WorkDirectoryResult MakeWorkDirectory(const std::string& parent) override {
    const char* verb = "make a work directory in";
    Resolved r = Resolve(parent);
    if (!r.mapped) return {nullptr, UnmappedFailure(verb, parent, r.drive)};
    const std::string parentHost = !r.host.empty() && r.host[0] == '/' ? r.host : Join(GetCwd(), r.host);
    // A run that finds the parent empty removes it; one that is making its
    // directory at that moment makes the parent again.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (mkdir(parentHost.c_str(), 0777) != 0 && errno != EEXIST) return {nullptr, Failure(verb, parent, errno)};
      const int parentFd = open(parentHost.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (parentFd < 0 && errno == ENOENT) continue;
      if (parentFd < 0) return {nullptr, NotEnteredFailure(parent, parentHost, errno, verb)};
      int error = 0;
      {
        ParentHold hold(parentFd);
        for (int tries = 0; tries < 100; ++tries) {
          const std::string id = NewWorkId();
          const std::string lockName = id + std::string(kLockSuffix);
          // Not closed on exec: the archivers hold it too.
          const int lockFd = openat(parentFd, lockName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
          if (lockFd < 0 && errno == EEXIST) continue;
          if (lockFd < 0) {
            error = errno;
            break;
          }
          if (flock(lockFd, LOCK_EX | LOCK_NB) != 0 || mkdirat(parentFd, id.c_str(), 0700) != 0) {
            error = errno;
            close(lockFd);
            unlinkat(parentFd, lockName.c_str(), 0);
            if (error == EEXIST) continue;  // a directory of that name left over
            break;
          }
          return {std::make_unique<HostWorkDirectory>(parentHost, parentFd, id, lockFd), ""};
        }
      }
      close(parentFd);
      if (error == ENOENT) continue;  // the parent went meanwhile
      return {nullptr, Failure(verb, parent, error == 0 ? EEXIST : error)};
    }
    return {nullptr, Failure(verb, parent, ENOENT)};
  }

  std::vector<std::unique_ptr<WorkDirectory>> TakeLeftoverWorkDirectories(const std::string& parent) override {
    std::vector<std::unique_ptr<WorkDirectory>> taken;
    Resolved r = Resolve(parent);
    if (!r.mapped) return taken;
    const std::string parentHost = !r.host.empty() && r.host[0] == '/' ? r.host : Join(GetCwd(), r.host);
    const int parentFd = open(parentHost.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0) return taken;
    {
      ParentHold hold(parentFd);
      TakeLeftovers(parentHost, parentFd, taken);
    }
    close(parentFd);
    return taken;
  }

  void TakeLeftovers(const std::string& parentHost, int parentFd, std::vector<std::unique_ptr<WorkDirectory>>& taken) {
    std::vector<std::string> names;
    ForEachEntry(parentFd, [&](const char* name, unsigned char) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    auto present = [&](const std::string& name) { return std::binary_search(names.begin(), names.end(), name); };
    std::vector<std::string> loose;
    for (const std::string& name : names) {
      if (IsWorkLockName(name)) {
        const int lockFd = openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lockFd < 0) continue;
        struct stat st;
        if (fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode) || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
          close(lockFd);  // in use by a run that is still going (or no lock file of ours)
          continue;
        }
        const int ownParent = dup(parentFd);
        if (ownParent < 0) {
          close(lockFd);
          continue;
        }
        fcntl(ownParent, F_SETFD, FD_CLOEXEC);
        taken.push_back(std::make_unique<HostWorkDirectory>(parentHost, ownParent, name.substr(0, kWorkIdLength), lockFd));
      } else if (!(IsWorkId(name) && present(name + std::string(kLockSuffix)))) {
        loose.push_back(name);
      }
    }
    if (!loose.empty()) {
      const int ownParent = dup(parentFd);
      if (ownParent >= 0) {
        fcntl(ownParent, F_SETFD, FD_CLOEXEC);
        taken.push_back(std::make_unique<HostWorkDirectory>(parentHost, ownParent, "", -1, std::move(loose)));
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
    int fd = OpenRegularFile(path, st, host, result.error);
    if (fd < 0) return result;
    int error = 0;
    result.view = ViewOpenFile(fd, st, std::move(host), kind, &error);
    if (!result.view) result.error = Failure("read", path, error);
    return result;
  }

  // Opens the regular file `path` for reading: its descriptor, with what fstat
  // says of it in `st` and its host path in `host`; or -1 with `error` set.
  int OpenRegularFile(const std::string& path, struct stat& st, std::string& host, std::string& error) {
    Resolved r = Resolve(path);
    if (!r.mapped) {
      error = UnmappedFailure("open", path, r.drive);
      return -1;
    }
    if (stat(r.host.c_str(), &st) != 0) {
      error = Failure("open", path, errno);
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      // Directories, devices and pipes are no text files; a pipe would block.
      error = Failure("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return -1;
    }
    int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = Failure("open", path, errno);
      return -1;
    }
    // What was opened, which may not be what was looked at a moment before.
    int failed = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (failed != 0) {
      error = Failure("open", path, failed);
      close(fd);
      return -1;
    }
    host = std::move(r.host);
    return fd;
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
    if (!r.mapped) return IoResult::Fail(UnmappedFailure(verb, path, r.drive));
    if (operation(r.host.empty() ? "" : r.host.c_str()) != 0) return IoResult::Fail(Failure(verb, path, errno));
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

  static double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }

  std::array<std::string, 26> roots_;
  mode_t newFileMode_ = 0644;
  long lockWaitSeconds_ = 60;
};

}  // namespace

std::unique_ptr<FileSystem> MakeHostFileSystem(const Environment& env) {
  return std::make_unique<HostFileSystem>(env);
}

}  // namespace kestal
