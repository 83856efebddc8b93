#pragma once

// Descriptors as every room holds them. A UniqueFd owns one for its lifetime:
// it is moved, never copied, and closed by its destructor on every way out, so
// that no path through the code has to close by hand. WriteAll writes a whole
// buffer through interrupted and partial writes. A SigpipeHold keeps a write
// to a pipe or terminal whose reader has gone from ending the process.

#include <signal.h>

#include <string_view>

namespace kestal {

// A descriptor owned for its lifetime; -1 is none. Closing it never changes
// errno, so that an error read after a scope ends is still the one that
// ended it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and takes `fd` in its place.
  void Reset(int fd = -1);
  // Closes it now: 0, or the error of close (where a file system reports a
  // failed write back only then).
  int Close();

 private:
  int fd_ = -1;
};

// Both ends of a new pipe (pipe2 with `flags`); false, with errno, when none
// could be made.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags);

// Writes all of `bytes` to `fd`, through interrupted writes and an output that
// is full and does not block (it waits until it can take more); false on an
// error (errno says which).
bool WriteAll(int fd, std::string_view bytes);

// While it lives, SIGPIPE is held back, and one that a write raised in the
// meantime is taken away again when it ends, so that the process's own
// handling of the signal (and that of the programs it starts) stays as it
// was. The write fails with EPIPE instead.
class SigpipeHold {
 public:
  SigpipeHold();
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t pipeSet_;
  sigset_t oldSet_;
  bool wasPending_ = false;
};

}  // namespace kestal
