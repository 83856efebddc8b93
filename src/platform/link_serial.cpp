// The serial:DEVICE link: a serial terminal device, opened without becoming
// our controlling terminal and put in raw mode (signals and output translation
// off too) with its line speed, as the board set it, untouched. The settings
// found are given back at Release, at the end of the link and on every way out
// of the process. The carrier is the DCD line of a real port; a
// pseudo-terminal has none, and there the carrier is the other side being open
// (a hang-up, EIO or POLLHUP means it has gone).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/link_stream.h"

namespace kestal {

namespace {

class SerialLink : public StreamLink {
 public:
  SerialLink(std::string device, std::string setting) : device_(std::move(device)), setting_(std::move(setting)) {}

  bool Open(std::string* error) override {
    if (line_) {
      line_->Reenter();
      return true;
    }
    const std::string named = "KESTAL_COMM=" + setting_;
    // Without O_NONBLOCK the open of a port without carrier would wait for it.
    UniqueFd fd(open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      *error = named + ": cannot open " + device_ + ": " + std::strerror(errno);
      return false;
    }
    if (isatty(fd.Get()) != 1) {
      *error = named + ": " + device_ + " is not a terminal device";
      return false;
    }
    int lines = 0;
    hasModemLines_ = ioctl(fd.Get(), TIOCMGET, &lines) == 0;
    fd_ = std::move(fd);
    // Opened without becoming our controlling terminal: no hang-up signal
    // comes from it.
    line_ = std::make_unique<TerminalLine>(fd_.Get(), false);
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
  std::string setting_;
  UniqueFd fd_;
  // After the device: the settings go back before the device closes.
  std::unique_ptr<TerminalLine> line_;
  bool hasModemLines_ = false;
};

}  // namespace

std::unique_ptr<Link> MakeSerialLink(const std::string& device, const std::string& setting) {
  return std::make_unique<SerialLink>(device, setting);
}

}  // namespace kestal
