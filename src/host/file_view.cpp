#include "host/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace kestal {

int ReadWhole(int fd, size_t expected, std::string& data) {
  data.resize(expected + 1);
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t got = read(fd, data.data() + used, data.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  data.resize(used);
  return 0;
}

namespace {

// Files from this size on are mapped: below it, reading costs less than a
// mapping does.
constexpr size_t kMapFrom = 1 << 20;

// A mapped file that another program cuts short would end the run with SIGBUS
// at the first byte past its new end. The pages of a mapping in use are
// registered here; a bus error inside one puts a page of zeros in place of the
// missing one and marks the mapping as cut, so that the reader goes on and the
// view reports the file changed. A bus error anywhere else takes its course.
struct GuardedRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr int kGuardedRanges = 8;
GuardedRange guarded[kGuardedRanges];
std::mutex guardedSlots;  // taking and giving back slots, never in the handler
uintptr_t pageSize = 4096;
struct sigaction beforeGuard;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRange& range : guarded) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= range.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      range.cut.store(true, std::memory_order_release);
      return;  // the read is tried again, and finds zeros
    }
  }
  if ((beforeGuard.sa_flags & SA_SIGINFO) != 0 && beforeGuard.sa_sigaction != nullptr) {
    beforeGuard.sa_sigaction(signal, info, context);
  } else if (beforeGuard.sa_handler != SIG_DFL && beforeGuard.sa_handler != SIG_IGN) {
    beforeGuard.sa_handler(signal);
  } else {
    // Back to the default action: the fault comes again and ends the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
  }
}

void InstallGuard() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    long size = sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<uintptr_t>(size);
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &beforeGuard);
  });
}

// Other programs are held off a file by a write lease on it: while it stands,
// an open of the file by anyone waits. An open that comes breaks the lease,
// which the kernel tells the holder with SIGIO, whose default action would end
// the run: it is caught, once, and nothing is done with it (the lease itself
// says that it is being broken). A handler of the signal's own, or the signal
// ignored from the start, is left as it is. Programs the run starts get the
// default back on exec.
void OnLeaseBreak(int) {}

void CatchLeaseBreaks() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction old = {};
    if (sigaction(SIGIO, nullptr, &old) != 0) return;
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) return;
    struct sigaction action = {};
    action.sa_handler = OnLeaseBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
  });
}

// The write lease on the open file `fd`, from construction to Release.
class LeaseHold : public OpenersHeldOff {
 public:
  explicit LeaseHold(int fd) : fd_(fd) {
    CatchLeaseBreaks();
    if (fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
      held_ = true;
    } else {
      // EAGAIN: another program has the file open. Anything else (EACCES for
      // a file of another owner, EINVAL on a file system without leases):
      // nobody can be held off.
      seen_ = errno == EAGAIN ? OtherOpeners::kSome : OtherOpeners::kUnknown;
    }
  }
  ~LeaseHold() override { Release(); }

  OtherOpeners Release() override {
    if (!held_) return seen_;
    held_ = false;
    // A lease that an open has begun to break reports what it is to become,
    // no longer a write lease.
    seen_ = fcntl(fd_, F_GETLEASE) == F_WRLCK ? OtherOpeners::kNone : OtherOpeners::kSome;
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    return seen_;
  }

 private:
  int fd_;
  bool held_ = false;
  OtherOpeners seen_ = OtherOpeners::kNone;
};

// Whether `now` is the file as it was on opening, to the nanosecond of its
// last change.
bool SameFile(const struct stat& opened, const struct stat& now) {
  return now.st_dev == opened.st_dev && now.st_ino == opened.st_ino && now.st_size == opened.st_size &&
         now.st_mtim.tv_sec == opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
}

class HostFileView : public FileView {
 public:
  HostFileView(UniqueFd fd, const struct stat& opened, std::string hostPath)
      : fd_(std::move(fd)), opened_(opened), hostPath_(std::move(hostPath)) {}

  ~HostFileView() override {
    if (map_ != nullptr) {
      if (range_ != nullptr) {
        std::lock_guard<std::mutex> hold(guardedSlots);
        range_->begin.store(0, std::memory_order_release);
        range_->end.store(0, std::memory_order_release);
      }
      munmap(map_, mapped_);
    }
  }

  // Maps the file; false (nothing changed) when it cannot be.
  bool Map(size_t size) {
    InstallGuard();
    {
      std::lock_guard<std::mutex> hold(guardedSlots);
      for (GuardedRange& range : guarded) {
        if (range.begin.load(std::memory_order_relaxed) == 0) {
          range_ = &range;
          break;
        }
      }
      if (range_ == nullptr) return false;  // every slot taken: the file is read
      // The slot is marked taken before the mapping exists, with a range no
      // address lies in.
      range_->end.store(0, std::memory_order_relaxed);
      range_->begin.store(1, std::memory_order_release);
    }
    // Populated at once: one call maps every page that is in memory, where
    // touching them one by one would take a fault for each.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_.Get(), 0);
    if (map == MAP_FAILED) {
      std::lock_guard<std::mutex> hold(guardedSlots);
      range_->begin.store(0, std::memory_order_release);
      range_ = nullptr;
      return false;
    }
    map_ = map;
    mapped_ = size;
    range_->cut.store(false, std::memory_order_relaxed);
    // The start first: while the end is still 0 no address lies in the range,
    // and a bus error elsewhere is never taken for one of this mapping.
    range_->begin.store(reinterpret_cast<uintptr_t>(map), std::memory_order_release);
    range_->end.store(reinterpret_cast<uintptr_t>(map) + size, std::memory_order_release);
    Show(std::string_view(static_cast<const char*>(map), size));
    return true;
  }

  // Reads the file into memory; 0 or the error of the read.
  int Read(size_t size) {
    int error = ReadWhole(fd_.Get(), size, held_);
    if (error == 0) Show(held_);
    return error;
  }

  std::optional<std::string> BytesFrom(size_t offset) const override {
    struct stat now;
    if (fstat(fd_.Get(), &now) != 0 || static_cast<uint64_t>(now.st_size) < offset) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = pread(fd_.Get(), buffer, sizeof buffer, static_cast<off_t>(offset + bytes.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      if (got == 0) return bytes;
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }

  std::unique_ptr<OpenersHeldOff> HoldOffOpeners() const override { return std::make_unique<LeaseHold>(fd_.Get()); }

  // A write lease can be taken only while no other descriptor has the file
  // open; taken, it is given back at once.
  bool OpenElsewhere() const override { return LeaseHold(fd_.Get()).Release() == OtherOpeners::kSome; }

  bool Unchanged() const override {
    if (range_ != nullptr && range_->cut.load(std::memory_order_acquire)) return false;
    struct stat now;
    if (fstat(fd_.Get(), &now) != 0 || !SameFile(opened_, now)) return false;
    // Still the file under that name: one put in its place is not.
    return stat(hostPath_.c_str(), &now) == 0 && SameFile(opened_, now);
  }

 private:
  UniqueFd fd_;
  struct stat opened_;
  std::string hostPath_;
  void* map_ = nullptr;
  size_t mapped_ = 0;
  GuardedRange* range_ = nullptr;
  std::string held_;
};

}  // namespace

std::unique_ptr<FileView> ViewOpenFile(UniqueFd fd, const struct stat& opened, std::string hostPath,
                                       FileViewKind kind, int* error) {
  auto view = std::make_unique<HostFileView>(std::move(fd), opened, std::move(hostPath));
  const size_t size = static_cast<size_t>(opened.st_size);
  if (kind == FileViewKind::kMappedWhenLarge && size >= kMapFrom && view->Map(size)) return view;
  if (int failed = view->Read(size); failed != 0) {
    if (error) *error = failed;
    return nullptr;
  }
  return view;
}

}  // namespace kestal
