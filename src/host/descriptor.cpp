/*
 * Closes descriptors, makes pipes, writes whole buffers and blocks SIGPIPE, reporting failures
 * through errno or a returned code.
 */
#include "host/descriptor.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kestal {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // Giving it up first keeps the destructor from closing the same number again, even when close
  // fails.
  const int fd = Release();
  return close(fd) == 0 ? 0 : errno;
}

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags) {
  int ends[2];
  if (pipe2(ends, flags) != 0) return false;
  readEnd.Reset(ends[0]);
  writeEnd.Reset(ends[1]);
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        // Readiness or one second passing both lead to another write, which decides.
        poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

SigpipeHold::SigpipeHold() {
  sigemptyset(&pipeSet_);
  sigaddset(&pipeSet_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending here came from elsewhere, so the destructor leaves it.
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet_, &oldSet_);
}

SigpipeHold::~SigpipeHold() {
  const int saved = errno;
  if (!wasPending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      // Must come before the old mask returns, or the signal could be delivered then; the zero
      // timeout never waits.
      while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldSet_, nullptr);
  errno = saved;
}

}  // namespace kestal
