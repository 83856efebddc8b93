// The stdio link: the board has connected the caller to standard input and
// output (a socket, a pair of pipes, or a pseudo-terminal in cooked mode). A
// terminal is put in raw mode for the run, with signals and output translation
// off, since Ctrl-C, Ctrl-S and Ctrl-Q are keys a caller may send and CR LF
// must go out as it is; the settings found are given back on every way out
// (Release, the end of the link, process exit, INT, TERM and HUP).

#include <unistd.h>

#include <memory>

#include "platform/link_stream.h"
#include "platform/terminal.h"

namespace kestal {

namespace {

class StdioLink : public StreamLink {
 public:
  StdioLink() { Attach(STDIN_FILENO, STDOUT_FILENO); }

  bool Open(std::string*) override {
    if (terminal_) {
      terminal_->Reenter();
    } else if (isatty(STDIN_FILENO) == 1) {
      Terminal::Mode mode;
      mode.alternateScreen = false;
      mode.keepSignals = false;
      terminal_ = std::make_unique<Terminal>(STDIN_FILENO, STDOUT_FILENO, mode);
    }
    return true;
  }

  void Release() override {
    if (terminal_) terminal_->Restore();
  }

 private:
  std::unique_ptr<Terminal> terminal_;
};

}  // namespace

std::unique_ptr<Link> MakeStdioLink() { return std::make_unique<StdioLink>(); }

}  // namespace kestal
