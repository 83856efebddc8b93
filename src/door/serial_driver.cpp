#include "door/serial_driver.h"

#include <array>
#include <vector>

#include "host/clock.h"

namespace kestal {

namespace {

// A screen of text goes out in a few writes; more than this is sent at once.
constexpr size_t kTransmitBlock = 16 * 1024;
// Bytes older than this go out at the next FlushIfStale.
constexpr long long kStaleMs = 50;

}  // namespace

SerialDriver::SerialDriver(std::unique_ptr<Link> link, std::string linkError, Console& console)
    : link_(std::move(link)), linkError_(std::move(linkError)), nowMs_(MonotonicMilliseconds) {
  UseConsole(console);
}

void SerialDriver::UseConsole(Console& console) {
  console_ = &console;
  writer_ = std::make_unique<AnsiInterpreter>(console.screen());
  keyAhead_.reset();
}

void SerialDriver::UseLink(std::unique_ptr<Link> link, std::string linkError) {
  link_ = std::move(link);
  linkError_ = std::move(linkError);
  open_ = false;
  lost_ = false;
}

uint16_t SerialDriver::Initialise(int16_t port) {
  if (port == kLocalPort) return kPresent;
  if (!link_ || lost_) return kAbsent;
  if (open_) return kPresent;
  std::string error;
  if (!link_->Open(&error)) {
    linkError_ = error;
    return kAbsent;
  }
  open_ = true;
  // A line at the end of its input already (a board's event that starts the
  // door with no caller, its input /dev/null) has no carrier from the start:
  // a look at what has come finds it, and the next status says so. What a
  // caller has typed ahead is kept.
  PeekReceive(port);
  return kPresent;
}

void SerialDriver::Deinitialise(int16_t port) {
  if (port == kLocalPort || !link_ || !open_) return;
  Flush(port);
  link_->Release();
  open_ = false;
}

uint16_t SerialDriver::Status(int16_t port) {
  if (port == kLocalPort) return kCarrier;
  if (!Usable(port)) return kNoCarrier;
  if (!link_->Carrier()) {
    lost_ = true;
    return kNoCarrier;
  }
  return kCarrier;
}

bool SerialDriver::Transmit(int16_t port, std::string_view bytes) {
  if (port == kLocalPort) return true;  // a local log-on: nobody to send to
  if (!Usable(port)) return false;
  if (transmit_.empty()) bufferedSinceMs_ = nowMs_();
  transmit_.append(bytes);
  return transmit_.size() < kTransmitBlock || Flush(port);
}

bool SerialDriver::Flush(int16_t port) {
  if (port == kLocalPort) return true;
  if (transmit_.empty()) return !lost_;
  if (!Usable(port)) {
    transmit_.clear();
    return false;
  }
  const bool sent = link_->Write(transmit_);
  transmit_.clear();
  if (!sent) lost_ = true;
  return sent;
}

bool SerialDriver::FlushIfStale(int16_t port) {
  if (transmit_.empty() || nowMs_() - bufferedSinceMs_ < kStaleMs) return !lost_;
  return Flush(port);
}

int SerialDriver::PeekReceive(int16_t port) {
  if (receivedAt_ >= received_.size() && Usable(port)) ReadLinkFor(0);
  if (receivedAt_ < received_.size()) return static_cast<uint8_t>(received_[receivedAt_]);
  return kNothing;
}

uint8_t SerialDriver::Receive(int16_t port) {
  if (PeekReceive(port) == kNothing) return 0;
  return static_cast<uint8_t>(received_[receivedAt_++]);
}

std::optional<Key> SerialDriver::PeekKeyboard() {
  if (!keyAhead_) keyAhead_ = console_->PollKey();
  return keyAhead_;
}

std::optional<Key> SerialDriver::ReadKeyboard() {
  if (keyAhead_) {
    const Key key = *keyAhead_;
    keyAhead_.reset();
    return key;
  }
  return console_->WaitKey();
}

void SerialDriver::WriteLocal(std::string_view bytes) {
  // A local screen that nobody sees is not drawn.
  if (!console_->ShowsScreen()) return;
  writer_->Write(bytes);
  console_->Changed();
}

void SerialDriver::WaitForActivity(int16_t port, int timeoutMs) {
  console_->Flush();
  const int keyFd = console_->KeyFd();
  const bool linkUp = Usable(port);
  if (linkUp && keyFd < 0) {
    ReadLinkFor(timeoutMs);  // only the caller can type
    return;
  }
  std::vector<int> fds;
  if (linkUp) fds.push_back(link_->InputFd());
  if (keyFd >= 0) fds.push_back(keyFd);
  WaitForInput(fds, timeoutMs);
}

void SerialDriver::WaitForCaller(int16_t port, int timeoutMs) {
  console_->Flush();
  if (Usable(port)) ReadLinkFor(timeoutMs);
}

void SerialDriver::ReadLinkFor(int timeoutMs) {
  std::array<char, 4096> buffer;
  const int n = link_->Read(buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
  if (n < 0) lost_ = true;
  if (n > 0) {
    received_.erase(0, receivedAt_);
    received_.append(buffer.data(), static_cast<size_t>(n));
    receivedAt_ = 0;
  }
}

}  // namespace kestal
