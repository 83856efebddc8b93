#pragma once

// The caller's connection in a door run, in place of a serial driver. One small
// interface, one implementation per transport, chosen once from KESTAL_COMM:
//
//   stdio            standard input and output (a terminal is put in raw mode
//                    for the run and given back on every way out; its hang-up
//                    signal is a lost carrier)
//   telnet:N         the inherited socket N speaks telnet: commands are taken
//                    out of the input, 255 is doubled on output
//   fd:N             the inherited descriptor N, bytes as they are (a socket,
//                    or a terminal, in raw mode as for stdio; a pipe carries
//                    one way only and is refused by Open)
//   tcp:HOST:PORT    a connection to the board's door port, bytes as they are
//   serial:DEVICE    a serial terminal device in raw mode, speed untouched;
//                    carrier is DCD (on a pseudo-terminal: the other side open)
//
// Whatever the transport, a CR followed by LF or NUL arrives as one CR.
// Carrier present means the link is open: end of input, a hang-up or an error is
// a lost carrier, and stays so.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestal {

class Link {
 public:
  virtual ~Link() = default;

  // Takes the link for the run (terminal modes, telnet state). False, with a
  // message in *error, when the link cannot be used.
  virtual bool Open(std::string* error) = 0;
  // Gives back what Open took (terminal modes), keeping the connection itself
  // open, as around the sysop's shell and at the end of the run. Open again
  // takes it back.
  virtual void Release() = 0;

  // The line's state is looked at every few milliseconds at most (the door
  // asks at every line end); a failed read or write counts at once.
  virtual bool Carrier() = 0;

  // Up to `size` data bytes, waiting at most `timeoutMs` (0: only what is there,
  // -1: without limit). Returns the count (at least 1), 0 when nothing came in
  // time, or -1 when the carrier is lost. Nothing is kept back inside the link:
  // after a Read, waiting on InputFd is always right.
  virtual int Read(char* buffer, int size, int timeoutMs) = 0;

  // Sends all of `bytes`, waiting while the link cannot take them (never
  // spinning), in as few system calls as the link takes. False when the link
  // has gone: a lost carrier. Never raises SIGPIPE.
  virtual bool Write(std::string_view bytes) = 0;

  // The descriptor to wait on for input (with WaitForInput), -1 when none.
  virtual int InputFd() const = 0;

  // The descriptor of the caller's line as the board handed it over, known
  // before Open (a link the run opens itself has none until then: -1).
  virtual int HandedOverFd() const { return InputFd(); }

  // Asked while a write waits for the other side to take bytes (a caller who
  // stays connected but reads nothing): as each wait begins (`begins`), then
  // about once a second. An answer of false gives the write up, and the
  // carrier is lost.
  using WriteWatch = std::function<bool(bool begins)>;
  void WatchWrites(WriteWatch watch) { writeWatch_ = std::move(watch); }

 protected:
  const WriteWatch& writeWatch() const { return writeWatch_; }

 private:
  WriteWatch writeWatch_;
};

// The link that `setting` (the value of KESTAL_COMM; empty means stdio) names.
// nullptr, with a message in *error naming the setting, when it names no link.
std::unique_ptr<Link> MakeLink(const std::string& setting, std::string* error);

// The link on descriptor `fd`, which the board left open for the door and
// named in its drop file: the telnet socket of the caller, or a serial line
// (raw mode when it is a terminal; the carrier is DCD where the line has one).
// `label` names it in messages.
enum class InheritedLine { kTelnet, kSerial };
std::unique_ptr<Link> MakeInheritedLink(InheritedLine line, int fd, const std::string& label);

// Waits until one of `fds` (entries of -1 are left out) has input or has hung
// up, or `timeoutMs` pass (-1: without limit). Returns the index of the first
// such descriptor, or -1 on timeout. A signal that interrupts the wait is
// waited out.
int WaitForInput(std::span<const int> fds, int timeoutMs);

}  // namespace kestal
