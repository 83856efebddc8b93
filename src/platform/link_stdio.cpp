// The stdio link: the board has connected the caller to standard input and
// output (a socket, a pair of pipes, or a pseudo-terminal in cooked mode). A
// terminal is put in raw mode for the run, with signals and output translation
// off, since Ctrl-C, Ctrl-S and Ctrl-Q are keys a caller may send and CR LF
// must go out as it is; the settings found are given back on every way out
// (Release, the end of the link, process exit, INT, TERM).
//
// A board that gives the door its pseudo-terminal as the controlling terminal
// of a session of its own sends SIGHUP when the caller hangs up (or to end the
// door). On that line a hang-up is a lost carrier, so while the link lives the
// signal only marks it lost: the door then ends the way it ends for every lost
// carrier, and gives the terminal back on the way.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "platform/link_stream.h"
#include "platform/terminal.h"

namespace kestal {

namespace {

volatile sig_atomic_t gHungUp = 0;

void OnHangUp(int) { gHungUp = 1; }

bool OpenFor(int fd, int wanted) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == wanted;
}

class StdioLink : public StreamLink {
 public:
  StdioLink() { Attach(STDIN_FILENO, STDOUT_FILENO); }

  ~StdioLink() override {
    terminal_.reset();
    if (holdingHangUp_) sigaction(SIGHUP, &previousHangUp_, nullptr);
  }

  bool Open(std::string* error) override {
    if (!OpenFor(STDIN_FILENO, O_RDONLY) || !OpenFor(STDOUT_FILENO, O_WRONLY)) {
      *error = "KESTAL_COMM=stdio: standard input and output are not open for the caller's line";
      return false;
    }
    if (terminal_) {
      terminal_->Reenter();
    } else if (isatty(STDIN_FILENO) == 1) {
      Terminal::Mode mode;
      mode.alternateScreen = false;
      mode.keepSignals = false;
      terminal_ = std::make_unique<Terminal>(STDIN_FILENO, STDOUT_FILENO, mode);
      HoldHangUp();
    }
    return true;
  }

  void Release() override {
    if (terminal_) terminal_->Restore();
  }

  int Read(char* buffer, int size, int timeoutMs) override {
    if (gHungUp) MarkLost();
    const int n = StreamLink::Read(buffer, size, timeoutMs);
    if (gHungUp) MarkLost();
    return Lost() ? -1 : n;
  }

  bool Carrier() override {
    if (gHungUp) MarkLost();
    return StreamLink::Carrier();
  }

 private:
  void HoldHangUp() {
    struct sigaction previous {};
    sigaction(SIGHUP, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;  // nohup: stays so
    struct sigaction sa {};
    sa.sa_handler = OnHangUp;
    sigemptyset(&sa.sa_mask);
    gHungUp = 0;
    if (sigaction(SIGHUP, &sa, &previousHangUp_) == 0) holdingHangUp_ = true;
  }

  std::unique_ptr<Terminal> terminal_;
  bool holdingHangUp_ = false;
  struct sigaction previousHangUp_ {};
};

}  // namespace

std::unique_ptr<Link> MakeStdioLink() { return std::make_unique<StdioLink>(); }

}  // namespace kestal
