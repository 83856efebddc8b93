// The serial:DEVICE link: a serial terminal device, opened without becoming
// our controlling terminal and put in raw mode (signals and output translation
// off too) with its line speed, as the board set it, untouched. The settings
// found are given back at Release, at the end of the link and on every way out
// of the process. The carrier is the DCD line of a real port; a
// pseudo-terminal has none, and there the carrier is the other side being open
// (a hang-up, EIO or POLLHUP means it has gone).
//
// The line may also be one the board has opened already and left to the door
// as an inherited descriptor (DOOR32.SYS names it): it is taken as it is, put
// in raw mode when it is a terminal, and its carrier is DCD where it has one.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "link/stream.h"

namespace kestal {

namespace {

class SerialLink : public StreamLink {
 public:
  SerialLink(std::string device, std::string label) : device_(std::move(device)), label_(std::move(label)) {}
  SerialLink(int inherited, std::string label) : inherited_(inherited), label_(std::move(label)) {}

  bool Open(std::string* error) override {
    if (fd_.Get() >= 0) {
      if (line_) line_->Reenter();
      return true;
    }
    UniqueFd fd;
    if (inherited_ >= 0) {
      if (!TakeInheritedFd(inherited_, label_, error)) return false;
      fd = UniqueFd(inherited_);
    } else {
      // Without O_NONBLOCK the open of a port without carrier would wait for it.
      fd = UniqueFd(open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      if (fd.Get() < 0) {
        *error = label_ + ": cannot open " + device_ + ": " + std::strerror(errno);
        return false;
      }
      if (isatty(fd.Get()) != 1) {
        *error = label_ + ": " + device_ + " is not a terminal device";
        return false;
      }
    }
    int lines = 0;
    hasModemLines_ = ioctl(fd.Get(), TIOCMGET, &lines) == 0;
    fd_ = std::move(fd);
    // Not our controlling terminal (opened without becoming it, or the
    // board's): its hang-up is seen as a hang-up of the line, not a signal.
    if (isatty(fd_.Get()) == 1) line_ = std::make_unique<TerminalLine>(fd_.Get(), false);
    Attach(fd_.Get(), fd_.Get());
    return true;
  }

  void Release() override {
    if (line_) line_->Release();
  }

  bool LineGone() override {
    if (StreamLink::LineGone()) return true;
    int lines = 0;
    return hasModemLines_ && (ioctl(fd_.Get(), TIOCMGET, &lines) != 0 || !(lines & TIOCM_CD));
  }

 private:
  std::string device_;
  int inherited_ = -1;
  std::string label_;
  UniqueFd fd_;
  // After the device: the settings go back before the device closes.
  std::unique_ptr<TerminalLine> line_;
  bool hasModemLines_ = false;
};

}  // namespace

std::unique_ptr<Link> MakeSerialLink(const std::string& device, const std::string& label) {
  return std::make_unique<SerialLink>(device, label);
}

std::unique_ptr<Link> MakeSerialFdLink(int fd, const std::string& label) {
  return std::make_unique<SerialLink>(fd, label);
}

}  // namespace kestal
