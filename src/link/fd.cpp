// The fd:N link: a descriptor the board has left open for the door, carrying
// the caller's bytes as they are: a socket the board has already decoded, or a
// terminal, which is put in raw mode for the run and given back as on a stdio
// link (TerminalLine). The descriptor must be open for reading and writing: a
// pipe end carries one direction only and is refused when the link is opened,
// with a message naming the link. Once opened, the descriptor belongs to
// the link: it is kept from outside programs the door runs, and closed with the
// link.

#include <unistd.h>

#include <memory>

#include "link/stream.h"

namespace kestal {

namespace {

class FdLink : public StreamLink {
 public:
  FdLink(int fd, std::string label) : number_(fd), label_(std::move(label)) {}

  bool Open(std::string* error) override {
    if (fd_.Get() >= 0) {
      if (line_) line_->Reenter();
      return true;
    }
    // Owned from here on: a link that was never opened closes nothing.
    if (!TakeInheritedFd(number_, label_, error)) return false;
    fd_ = UniqueFd(number_);
    if (isatty(fd_.Get()) == 1) {
      line_ = std::make_unique<TerminalLine>(fd_.Get(), true);
      WatchHangUp(line_.get());
    }
    Attach(fd_.Get(), fd_.Get());
    return true;
  }

  int HandedOverFd() const override { return number_; }

  void Release() override {
    if (line_) line_->Release();
  }

 private:
  int number_;
  std::string label_;
  UniqueFd fd_;
  // After the descriptor: the settings go back before it closes.
  std::unique_ptr<TerminalLine> line_;
};

}  // namespace

std::unique_ptr<Link> MakeFdLink(int fd, const std::string& label) { return std::make_unique<FdLink>(fd, label); }

}  // namespace kestal
