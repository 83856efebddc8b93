// The stdio link: the board has connected the caller to standard input and
// output (a socket, a pair of pipes, or a pseudo-terminal in cooked mode). A
// terminal is put in raw mode for the run and given back on every way out; a
// hang-up signal while it is the caller's line is a lost carrier
// (TerminalLine).

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "link/stream.h"

namespace kestal {

namespace {

bool OpenFor(int fd, int wanted) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == wanted;
}

class StdioLink : public StreamLink {
 public:
  StdioLink() { Attach(STDIN_FILENO, STDOUT_FILENO); }

  bool Open(std::string* error) override {
    if (!OpenFor(STDIN_FILENO, O_RDONLY) || !OpenFor(STDOUT_FILENO, O_WRONLY)) {
      *error = "KESTAL_COMM=stdio: standard input and output are not open for the caller's line";
      return false;
    }
    if (line_) {
      line_->Reenter();
    } else if (isatty(STDIN_FILENO) == 1) {
      line_ = std::make_unique<TerminalLine>(STDIN_FILENO, true);
      WatchHangUp(line_.get());
    }
    return true;
  }

  void Release() override {
    if (line_) line_->Release();
  }

 private:
  std::unique_ptr<TerminalLine> line_;
};

}  // namespace

std::unique_ptr<Link> MakeStdioLink() { return std::make_unique<StdioLink>(); }

}  // namespace kestal
