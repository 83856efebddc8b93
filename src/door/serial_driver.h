#pragma once

// The serial-driver services of a door run, on top of the caller's link and the
// local console. They keep the answers the door layer relies on: initialise
// answers 1954h when the link is usable, bit 7 of the status is the carrier, a
// transmit may be refused (the link is gone), the caller's side and the local
// keyboard each have a look-ahead, and the local screen writer interprets ANSI
// sequences.
//
// Port -1 is a local log-on: nothing is opened, transmitted bytes are
// discarded, and keys come from the local keyboard only.
//
// Transmitted bytes go to the link in blocks, not one system call each: they
// are buffered, and the buffer goes out when it is large, on Flush (before
// every wait for a key, every timed pause, every clear screen, an outside
// program and at the end) and on FlushIfStale (at line ends and between the
// steps of long loops, once bytes have waited a moment), so that a caller
// receives a screen in a few writes and never waits long for what has been
// shown. Writing waits on the link and never spins; a link that has gone is a
// lost carrier.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/link.h"
#include "screen/ansi_interpreter.h"
#include "screen/console.h"

namespace kestal {

class SerialDriver {
 public:
  static constexpr int16_t kLocalPort = -1;     // the port of a local log-on (FFFFh)
  static constexpr uint16_t kPresent = 0x1954;  // the answer of a usable initialise
  static constexpr uint16_t kAbsent = 0;        // the answer of one that failed
  static constexpr uint16_t kCarrier = 0x80;    // status bit: the caller is there
  static constexpr uint16_t kNoCarrier = 0;     // the status of a line that is down
  static constexpr int kNothing = -1;           // nothing waits (FFFFh)

  // `link` is null when the setting names no link; `linkError` then says why.
  SerialDriver(std::unique_ptr<Link> link, std::string linkError, Console& console);

  // The clock that paces the output (milliseconds that only move forward);
  // tests give their own.
  void UseMillisecondClock(std::function<long long()> nowMs) { nowMs_ = std::move(nowMs); }

  // The local console: the screen writer's screen and the local keyboard.
  Console& LocalConsole() { return *console_; }
  // A local log-on takes the terminal of standard input and output instead.
  void UseConsole(Console& console);

  // Puts `link` (null: none, `linkError` says why) in place of the one given
  // at the start, before Initialise: the drop file may name the caller's line.
  void UseLink(std::unique_ptr<Link> link, std::string linkError);

  // Asked while a transmit waits for the caller to take bytes (Link::WatchWrites).
  void WatchOutputWaits(Link::WriteWatch watch) {
    if (link_) link_->WatchWrites(std::move(watch));
  }

  // Takes the link for the run; kPresent when it can be used. A link at the
  // end of its input already has no carrier from then on.
  uint16_t Initialise(int16_t port);
  // Gives back what Initialise took (after sending what is buffered), keeping
  // the connection open.
  void Deinitialise(int16_t port);
  uint16_t Status(int16_t port);

  // False when refused: the link has gone.
  bool Transmit(int16_t port, std::string_view bytes);
  // Sends what is buffered; false when the link has gone.
  bool Flush(int16_t port);
  // Flush, when bytes have waited in the buffer for a while (a long stage
  // between two waits still shows the caller its heading).
  bool FlushIfStale(int16_t port);

  // The next byte from the caller without taking it, or kNothing.
  int PeekReceive(int16_t port);
  // Takes the byte that PeekReceive showed.
  uint8_t Receive(int16_t port);

  // The next local key without taking it; nothing when none waits.
  std::optional<Key> PeekKeyboard();
  // Takes the next local key, waiting for it; nullopt when there is no local
  // keyboard (or it has gone).
  std::optional<Key> ReadKeyboard();

  // Writes to the local screen through the ANSI interpreter.
  void WriteLocal(std::string_view bytes);

  // Gives up the processor until the caller's side or the local keyboard has
  // input (or the link hangs up), at most `timeoutMs`.
  void WaitForActivity(int16_t port, int timeoutMs);
  // The same for the caller's side alone, as for the rest of a key sequence,
  // which a local key must not cut short.
  void WaitForCaller(int16_t port, int timeoutMs);

  const std::string& LinkError() const { return linkError_; }

 private:
  bool Usable(int16_t port) const { return port != kLocalPort && link_ && open_ && !lost_; }
  // The link's own timed read as the wait; what it brings is kept for PeekReceive.
  void ReadLinkFor(int timeoutMs);

  std::unique_ptr<Link> link_;
  std::string linkError_;
  std::function<long long()> nowMs_;
  Console* console_;
  std::unique_ptr<AnsiInterpreter> writer_;
  bool open_ = false;
  bool lost_ = false;
  std::string transmit_;
  long long bufferedSinceMs_ = 0;
  std::string received_;
  size_t receivedAt_ = 0;
  std::optional<Key> keyAhead_;
};

}  // namespace kestal
