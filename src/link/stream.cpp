#include "link/stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/clock.h"

namespace kestal {

namespace {

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// How often a write that waits asks its watch whether it may go on waiting.
constexpr int kWriteWatchMs = 1000;

// Sends all of `bytes`. While the link cannot take more, waits in poll for it
// (the descriptor may be blocking or not; neither way spins), asking `watch`
// as each wait begins and then about once a second whether to go on; gives up
// when the other side has gone or the watch says so.
bool WriteFully(int fd, bool socket, std::string_view bytes, const Link::WriteWatch& watch) {
  bool waitBegins = true;
  while (!bytes.empty()) {
    const ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                             : write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      waitBegins = true;  // the other side took something: a wait after this is a new one
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (watch && !watch(waitBegins)) return false;
      waitBegins = false;
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, watch ? kWriteWatchMs : -1);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
      continue;
    }
    return false;
  }
  return true;
}

// A descriptor of its own, that does not block, for writing to the pipe or
// terminal `fd` (a blocking write to a caller who reads nothing would wait for
// ever, out of reach of any time limit). Opened anew, so that the flag is not
// set on the description shared with the board. -1 when `fd` needs none (it
// does not block, or it is a file, which a new opening would write over from
// its start) or none can be had.
int NonBlockingTwin(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

volatile sig_atomic_t gHungUp = 0;

void OnHangUp(int) { gHungUp = 1; }

}  // namespace

TerminalLine::TerminalLine(int fd, bool hangUpIsLost) {
  TerminalMode::Mode mode;
  mode.alternateScreen = false;
  mode.keepSignals = false;
  terminal_ = std::make_unique<TerminalMode>(fd, fd, mode);
  if (!hangUpIsLost) return;
  struct sigaction previous {};
  sigaction(SIGHUP, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;  // nohup: stays so
  struct sigaction sa {};
  sa.sa_handler = OnHangUp;
  sigemptyset(&sa.sa_mask);
  gHungUp = 0;
  holdingHangUp_ = sigaction(SIGHUP, &sa, &previousHangUp_) == 0;
}

TerminalLine::~TerminalLine() {
  terminal_.reset();
  if (holdingHangUp_) sigaction(SIGHUP, &previousHangUp_, nullptr);
}

void TerminalLine::Release() { terminal_->Restore(); }

void TerminalLine::Reenter() { terminal_->Reenter(); }

bool TerminalLine::HungUp() const { return holdingHangUp_ && gHungUp; }

bool PeerGone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  int ready;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  if (p.revents & (POLLERR | POLLNVAL)) return true;
  if (!(p.revents & (POLLHUP | POLLRDHUP))) return false;
  // Hung up: gone once what was sent before has been read.
  int waiting = 0;
  return ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0;
}

bool TakeInheritedFd(int fd, const std::string& label, std::string* error) {
  const std::string named = label + ": descriptor " + std::to_string(fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    *error = named + " is not open";
    return false;
  }
  if ((flags & O_ACCMODE) != O_RDWR) {
    // A pipe end, or a file opened one way: a caller's line goes both ways.
    *error = named + " is open for one direction only; the link needs a socket or a terminal";
    return false;
  }
  const int fdFlags = fcntl(fd, F_GETFD);
  if (fdFlags >= 0) fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);
  return true;
}

void StreamLink::Attach(int inputFd, int outputFd) {
  inputFd_ = inputFd;
  outputFd_ = outputFd;
  outputIsSocket_ = IsSocket(outputFd);
  writeTwin_ = UniqueFd(outputIsSocket_ ? -1 : NonBlockingTwin(outputFd));
  if (outputIsSocket_) {
    // A key's echo is a byte or two and is wanted at once, not after the
    // caller's acknowledgement of the last screen (fails, harmlessly, on
    // sockets that are not TCP).
    const int one = 1;
    setsockopt(outputFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
}

int StreamLink::Read(char* buffer, int size, int timeoutMs) {
  if (size <= 0) return 0;
  if (line_ && line_->HungUp()) lost_ = true;
  if (lost_ || inputFd_ < 0) return -1;
  const Deadline deadline(timeoutMs);
  for (;;) {
    const int wait = deadline.LeftMs();
    pollfd p{inputFd_, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (line_ && line_->HungUp()) lost_ = true;
    if (ready < 0 && errno == EINTR && !lost_) continue;
    if (ready < 0 || lost_) {
      lost_ = true;
      return -1;
    }
    if (ready == 0) return 0;
    const ssize_t n = read(inputFd_, buffer, static_cast<size_t>(size));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      lost_ = true;  // end of input, a hang-up (EIO on a terminal) or an error
      return -1;
    }
    int count = Filter(buffer, static_cast<int>(n));
    count = folder_.Fold(buffer, count);
    if (lost_) return count > 0 ? count : -1;
    if (count > 0) return count;
    if (wait == 0) return 0;  // only commands or a folded LF came in
  }
}

bool StreamLink::Write(std::string_view bytes) {
  if (lost_ || outputFd_ < 0) return false;
  if (bytes.empty()) return true;
  wire_.clear();
  Encode(bytes, &wire_);
  return Send(wire_);
}

bool StreamLink::Send(std::string_view wire) {
  if (lost_ || outputFd_ < 0) return false;
  bool ok;
  if (outputIsSocket_) {
    ok = WriteFully(outputFd_, true, wire, writeWatch());
  } else {
    SigpipeHold hold;
    ok = WriteFully(writeTwin_.Get() >= 0 ? writeTwin_.Get() : outputFd_, false, wire, writeWatch());
  }
  if (!ok) lost_ = true;
  return ok;
}

bool StreamLink::Carrier() {
  if (line_ && line_->HungUp()) lost_ = true;
  if (lost_ || inputFd_ < 0) return false;
  // The door asks at every line end; a system call each time would cost a
  // large check more than its output does. A failed read or write counts at
  // once in any case.
  const long long now = MonotonicMilliseconds();
  if (now < nextLookMs_) return true;
  nextLookMs_ = now + kCarrierLookMs;
  if (LineGone()) lost_ = true;
  return !lost_;
}

bool StreamLink::LineGone() {
  return PeerGone(inputFd_) || (outputFd_ != inputFd_ && PeerGone(outputFd_));
}

}  // namespace kestal
