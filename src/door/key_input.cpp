#include "door/key_input.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "door/carrier.h"
#include "door/dual_output.h"
#include "door/status_line.h"
#include "door/sysop.h"
#include "platform/ascii.h"
#include "platform/key_decoder.h"

namespace kestal {

namespace {

constexpr int kInactivityMinutes = 3;
constexpr int kMinutesPerDay = 24 * 60;
// The idle wait wakes at least this often (and whenever the rounded minute
// number may have changed), so that the clock is read in time.
constexpr int kLongestWaitMs = 1000;

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;

// The minutes a wait has lasted, counted as whole changes of the rounded minute
// number. The clock passing midnight goes on counting (the minute numbers start
// again from 0); a clock set back a little counts nothing.
class IdleMinutes {
 public:
  explicit IdleMinutes(Clock& clock) : clock_(clock), last_(MinuteNumber()) {}

  int Elapsed() {
    const int now = MinuteNumber();
    int step = now - last_;
    if (step < 0) step = (last_ - now > kMinutesPerDay / 2) ? step + kMinutesPerDay : 0;
    elapsed_ += step;
    last_ = now;
    return elapsed_;
  }

  // Milliseconds until the rounded minute number can next change.
  int MsToNextMinute() {
    const double seconds = clock_.SecondsSinceMidnight();
    const double boundary = (std::floor(seconds / 60.0 - 0.5) + 1.5) * 60.0;
    const double ms = std::ceil((boundary - seconds) * 1000.0) + 1.0;
    return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(kLongestWaitMs)));
  }

 private:
  int MinuteNumber() { return static_cast<int>(std::nearbyint(clock_.SecondsSinceMidnight() / 60.0)); }

  Clock& clock_;
  int last_;
  int elapsed_ = 0;
};

// The caller's side first in every pass, then the local keyboard; between
// passes the wait gives up the processor until either may have something.
uint16_t WaitForRemoteOrLocalKey(DoorContext& door) {
  SerialDriver& driver = door.driver;
  const int16_t port = door.state.portNumber;
  IdleMinutes idle(door.clock);
  for (;;) {
    if (driver.PeekReceive(port) != SerialDriver::kNothing) return driver.Receive(port);
    if (driver.PeekKeyboard()) return RawKeyValue(*driver.ReadKeyboard());
    // A caller who hangs up during the wait is noticed now, not at its end.
    CheckCarrier(door);
    if (idle.Elapsed() >= kInactivityMinutes) InactivityTimeout(door);
    driver.WaitForActivity(port, idle.MsToNextMinute());
  }
}

// Asked by the link while the caller takes none of the door's output: the
// wait counts toward the caller's time and toward the idle minutes, as a wait
// for a key does.
class OutputWaitWatch {
 public:
  explicit OutputWaitWatch(DoorContext& door) : door_(&door) {}

  bool operator()(bool begins) {
    if (begins || !idle_) idle_.emplace(door_->clock);
    return idle_->Elapsed() < kInactivityMinutes && MinutesLeft(*door_) > 0;
  }

 private:
  DoorContext* door_;
  std::optional<IdleMinutes> idle_;
};

void AltF1Notice(DoorContext& door) { door.console().PrintLine(DoorNotice(door)); }

void ChatKey(DoorContext& door) {
  if (!door.state.chatActive) SysopChat(door);
}

void ReturnKey(DoorContext& door) { ReturnToBbs(door); }

struct HotKey {
  uint8_t scan;
  void (*action)(DoorContext&);
};

// The sysop's keys, by their scan codes.
constexpr HotKey kHotKeys[] = {
    {scan::kAltF1, AltF1Notice}, {scan::kF10, ChatKey}, {scan::kF9, ToggleLocalScreen},
    {scan::kF8, ReturnKey},      {scan::kF5, SysopShell},
};

void RunHotKey(DoorContext& door, uint8_t scanCode) {
  for (const HotKey& hot : kHotKeys) {
    if (hot.scan == scanCode) {
      hot.action(door);
      return;
    }
  }
}

}  // namespace

uint16_t RawKeyValue(const Key& key) {
  return static_cast<uint16_t>(key.IsExtended() ? key.scan << 8 : key.ch);
}

int ConvertRawKey(uint16_t raw, uint8_t* scan) {
  *scan = 0;
  int value = raw & 0xFF;
  if (value == 0 && raw != 0) *scan = static_cast<uint8_t>(raw >> 8);
  if (value < 3 || value > 126) return 0;
  return value == kTab ? ' ' : value;
}

int DoorGetKey(DoorContext& door) {
  CheckCarrier(door);
  DoorState& state = door.state;
  if (state.chatActive) DoorPrintAnsi(door, ansi::kBrightYellow);
  FlushBothSides(door);
  uint16_t raw;
  if (IsLocal(state)) {
    std::optional<Key> key = door.driver.ReadKeyboard();
    // A local log-on without a keyboard (or whose terminal has gone) has no one
    // left to answer.
    if (!key) ReturnToBbs(door);
    raw = RawKeyValue(*key);
  } else {
    raw = WaitForRemoteOrLocalKey(door);
  }
  uint8_t scanCode = 0;
  const int value = ConvertRawKey(raw, &scanCode);
  if (scanCode != 0) RunHotKey(door, scanCode);
  return value;
}

void DoorInputLine(DoorContext& door, std::string& text, int maxLength) {
  DoorPrintAnsi(door, ansi::kBrightWhite);
  for (;;) {
    MarkCursor(door);
    int key = DoorGetKey(door);
    if (key == kEnter) {
      UnmarkCursor(door);
      DoorPrint(door, DoorLineEnd(door));
      return;
    }
    if (key == kBackspace) {
      if (!text.empty()) {
        DoorBackspace(door, 1);
        text.pop_back();
      }
      continue;
    }
    if (key == 0) continue;
    text.push_back(static_cast<char>(key));
    if (!door.state.keepCase) {
      text = UpperAscii(text);
      key = static_cast<uint8_t>(UpperAscii(static_cast<char>(key)));
    }
    if (static_cast<int>(text.size()) > maxLength) {
      text.pop_back();
      continue;
    }
    DoorEcho(door, static_cast<uint8_t>(key));
  }
}

void WatchOutputWaits(DoorContext& door) { door.driver.WatchOutputWaits(OutputWaitWatch(door)); }

void InactivityTimeout(DoorContext& door) {
  const std::string message = AnsiEnabled(door.state)
                                  ? std::string(ansi::kBrightRed) + std::string(19, ' ') + "USER INACTIVITY TIMEOUT."
                                  : std::string(20, ' ') + "USER INACTIVITY TIMEOUT.";
  DoorNewLines(door, 3);
  DoorPrint(door, message);
  DoorPause(door, 2);
  ReturnToBbs(door);
}

void ToggleLocalScreen(DoorContext& door) {
  Console& console = door.console();
  DoorState& state = door.state;
  if (!state.screenOff) {
    console.SetTextWindow(1, 25);
    console.SetColours(0, 0);
    console.ClearWindow();
    state.screenOff = true;
  } else {
    console.SetColours(7, 0);
    console.ClearWindow();
    state.screenOff = false;
  }
}

std::string DoorNotice(const DoorContext& door) {
  return "Porchwick door layer for Kestal " + door.versionText;
}

}  // namespace kestal
