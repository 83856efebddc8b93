#pragma once

// What the transports of the caller's link share: the CR LF / CR NUL folding,
// and a link over a pair of byte-stream descriptors (read with a timeout, write
// all, carrier from the state of the descriptors) that each transport
// completes with its own opening, release and filter. Descriptors are held as
// UniqueFd (host/descriptor.h).

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>

#include "host/descriptor.h"
#include "host/terminal_mode.h"
#include "link/link.h"

namespace kestal {

// Telnet clients (and terminal programs) send Enter as CR LF or CR NUL; the
// program wants one CR. The byte after a CR may come in the next read, so the
// folder remembers that the last byte it passed was a CR.
class CrFolder {
 public:
  // Folds `bytes` in place and returns how many remain.
  int Fold(char* bytes, int count);

 private:
  bool afterCr_ = false;
};

// A caller's line on a terminal: raw mode for the run, signals and output
// translation off too (Ctrl-C, Ctrl-S and Ctrl-Q are keys a caller may send,
// and bytes go out as they are), the settings found given back by Release, the
// destructor, process exit and the signals INT and TERM. With `hangUpIsLost`,
// SIGHUP only marks the line as hung up while this lives: a board that makes
// the terminal the controlling one of the door's session sends it when the
// caller goes, and the door then ends as for every lost carrier.
class TerminalLine {
 public:
  TerminalLine(int fd, bool hangUpIsLost);
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  void Release();
  void Reenter();
  bool HungUp() const;

 private:
  std::unique_ptr<TerminalMode> terminal_;
  bool holdingHangUp_ = false;
  struct sigaction previousHangUp_ {};
};

// A link over descriptors that carry a byte stream both ways (the same one for
// a socket or a terminal). The carrier is lost, for good, at the end of the
// input, on a hang-up or an error of either descriptor, or on a failed write.
// Until Attach there is no carrier.
class StreamLink : public Link {
 public:
  int Read(char* buffer, int size, int timeoutMs) override;
  bool Write(std::string_view bytes) override;
  // Looks at the descriptors at most every kCarrierLookMs.
  bool Carrier() override;
  static constexpr int kCarrierLookMs = 10;
  int InputFd() const override { return inputFd_; }

 protected:
  StreamLink() = default;
  // Starts the stream on descriptors owned elsewhere (the transport).
  void Attach(int inputFd, int outputFd);
  void MarkLost() { lost_ = true; }
  // The line is a terminal whose hang-up signal counts (owned by the transport).
  void WatchHangUp(const TerminalLine* line) { line_ = line; }

  // The transport's view of raw input, in place: returns the data bytes left
  // (a telnet link takes its commands out here). Called before CR folding.
  virtual int Filter(char* /*bytes*/, int count) { return count; }
  // The bytes that go on the wire for `data` (a telnet link doubles IAC).
  virtual void Encode(std::string_view data, std::string* wire) { wire->append(data); }
  // Writes bytes as they are; false (and the carrier lost) when the link has gone.
  bool Send(std::string_view wire);
  // Whether the other side has gone, looked at now (a serial line adds DCD).
  virtual bool LineGone();

 private:
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool outputIsSocket_ = false;
  UniqueFd writeTwin_;  // the output, not blocking (NonBlockingTwin), or -1
  bool lost_ = false;
  const TerminalLine* line_ = nullptr;
  long long nextLookMs_ = 0;
  CrFolder folder_;
  std::string wire_;  // reused for encoded output
};

// True when `fd` shows a hang-up or an error with nothing left to read, or is
// not open: the other side has gone.
bool PeerGone(int fd);

// The transports; `label` names the link in messages (KESTAL_COMM=telnet:3,
// or the drop file that gave the descriptor).
std::unique_ptr<Link> MakeStdioLink();
std::unique_ptr<Link> MakeTelnetLink(int fd, const std::string& label);
std::unique_ptr<Link> MakeFdLink(int fd, const std::string& label);
std::unique_ptr<Link> MakeTcpLink(const std::string& host, const std::string& port, const std::string& label);
std::unique_ptr<Link> MakeSerialLink(const std::string& device, const std::string& label);
// A serial line already open on the inherited descriptor `fd`.
std::unique_ptr<Link> MakeSerialFdLink(int fd, const std::string& label);

// For links on an inherited descriptor: checks that `fd` is open for reading
// and writing, and keeps it from outside programs (the archivers, the sysop's
// shell), which must never hold the caller's line. False with a message in
// *error that begins with `label`.
bool TakeInheritedFd(int fd, const std::string& label, std::string* error);

}  // namespace kestal
