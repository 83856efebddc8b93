#include "door/key_input.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "door/carrier.h"
#include "door/dual_output.h"
#include "door/status_line.h"
#include "door/sysop.h"
#include "screen/key_decoder.h"
#include "screen/line_editor.h"

namespace kestal {

namespace {

constexpr int kInactivityMinutes = 3;
constexpr int kMinutesPerDay = 24 * 60;
// The idle wait wakes at least this often (and whenever the rounded minute
// number may have changed), so that the clock is read in time.
constexpr int kLongestWaitMs = 1000;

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

// A key as a wait found it, and on which side.
struct WaitedKey {
  uint16_t raw;
  bool fromCaller;
};

// The caller's next key. The bytes of a cursor or function key are one key
// (an extended key, which does nothing on this side: the hot keys are the
// sysop's), and DEL is BS. The rest of a sequence is looked for once, for a
// moment.
Key CallerKey(DoorContext& door) {
  SerialDriver& driver = door.driver;
  const int16_t port = door.state.portNumber;
  std::string& bytes = door.callerBytes;
  if (bytes.empty()) bytes.push_back(static_cast<char>(driver.Receive(port)));
  return TakeKey(bytes, [&driver, port](std::string& more, int timeoutMs) {
    if (driver.PeekReceive(port) == SerialDriver::kNothing) driver.WaitForCaller(port, timeoutMs);
    if (driver.PeekReceive(port) == SerialDriver::kNothing) return false;
    more.push_back(static_cast<char>(driver.Receive(port)));
    return true;
  });
}

bool CallerHasKey(DoorContext& door) {
  return !door.callerBytes.empty() || door.driver.PeekReceive(door.state.portNumber) != SerialDriver::kNothing;
}

// The caller's side first in every pass, then the local keyboard; between
// passes the wait gives up the processor until either may have something, and
// the time left on the status line is brought up to date.
WaitedKey WaitForRemoteOrLocalKey(DoorContext& door) {
  SerialDriver& driver = door.driver;
  const int16_t port = door.state.portNumber;
  IdleMinutes idle(door.clock);
  for (;;) {
    if (CallerHasKey(door)) return {RawKeyValue(CallerKey(door)), true};
    if (driver.PeekKeyboard()) return {RawKeyValue(*driver.ReadKeyboard()), false};
    // A caller who hangs up during the wait is noticed now, not at its end;
    // so is a stop signal.
    KeepTimeLeftShown(door);
    CheckStopSignal(door);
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

// A local log-on: only the local keyboard, and no inactivity limit. The time
// left is kept up to date while the keyboard can be waited on.
uint16_t WaitForLocalKey(DoorContext& door) {
  SerialDriver& driver = door.driver;
  while (!driver.PeekKeyboard() && door.console().KeyFd() >= 0) {
    KeepTimeLeftShown(door);
    CheckStopSignal(door);
    driver.WaitForActivity(door.state.portNumber, kLongestWaitMs);
  }
  std::optional<Key> key = driver.ReadKeyboard();
  // A local log-on without a keyboard (or whose terminal has gone) has no one
  // left to answer.
  if (!key) CheckStopSignal(door);
  if (!key) ReturnToBbs(door);
  return RawKeyValue(*key);
}

// After the sysop's chat or shell: what waited for an answer, again below
// what they wrote. A shell inside a chat leaves the chat to go on.
void ShowQuestionAgain(DoorContext& door) {
  if (door.state.chatActive) return;
  if (door.atMorePrompt) {
    DoorPrint(door, MorePrompt(door.state));
    return;
  }
  if (door.showQuestion) door.showQuestion();
  if (door.typing != nullptr) {
    DoorPrintAnsi(door, ansi::kBrightWhite);
    DoorPrint(door, door.typing->Text());
  }
}

// Each action answers whether it wrote over the screen that waits for an
// answer.
bool AltF1Notice(DoorContext& door) {
  door.console().PrintLine(DoorNotice(door));
  return false;
}

bool ChatKey(DoorContext& door) {
  if (door.state.chatActive) return false;
  SysopChat(door);
  return true;
}

bool ScreenKey(DoorContext& door) {
  ToggleLocalScreen(door);
  return false;
}

bool ReturnKey(DoorContext& door) {
  door.endReason = DoorEnd::kSysop;
  ReturnToBbs(door);
}

bool ShellKey(DoorContext& door) {
  if (!door.shellAllowed) return false;
  SysopShell(door);
  return true;
}

struct HotKey {
  uint8_t scan;
  bool (*action)(DoorContext&);
};

// The sysop's keys, by their scan codes.
constexpr HotKey kHotKeys[] = {
    {scan::kAltF1, AltF1Notice}, {scan::kF10, ChatKey}, {scan::kF9, ScreenKey},
    {scan::kF8, ReturnKey},      {scan::kF5, ShellKey},
};

void RunHotKey(DoorContext& door, uint8_t scanCode) {
  for (const HotKey& hot : kHotKeys) {
    if (hot.scan == scanCode) {
      if (hot.action(door)) ShowQuestionAgain(door);
      return;
    }
  }
}

// One key, and whether it came from the caller.
int GetKey(DoorContext& door, bool* fromCaller) {
  CheckCarrier(door);
  DoorState& state = door.state;
  if (state.chatActive) DoorPrintAnsi(door, ansi::kBrightYellow);
  FlushBothSides(door);
  const WaitedKey waited = IsLocal(state) ? WaitedKey{WaitForLocalKey(door), false} : WaitForRemoteOrLocalKey(door);
  uint8_t scanCode = 0;
  const int value = ConvertRawKey(waited.raw, &scanCode);
  if (scanCode != 0 && !waited.fromCaller) RunHotKey(door, scanCode);
  *fromCaller = waited.fromCaller;
  return value;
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
  // A lone LF is Enter too: callers without a terminal of their own send it.
  if (value == kLineFeed) return kEnter;
  return value == kTab ? ' ' : value;
}

int DoorGetKey(DoorContext& door) {
  bool fromCaller = false;
  return GetKey(door, &fromCaller);
}

int DoorGetOneKey(DoorContext& door) {
  bool fromCaller = false;
  const int value = GetKey(door, &fromCaller);
  if (!fromCaller || value == 0 || value == kEnter) return value;
  // A caller whose terminal stays in line mode sends the key with its line
  // end: the line end came with it and belongs to it, not to what follows.
  if (!CallerHasKey(door)) return value;
  std::string& bytes = door.callerBytes;
  if (bytes.empty()) bytes.push_back(static_cast<char>(door.driver.Receive(door.state.portNumber)));
  const auto next = static_cast<uint8_t>(bytes[0]);
  if (next == kEnter || next == kLineFeed) bytes.erase(0, 1);
  return value;
}

void DoorInputLine(DoorContext& door, std::string& text, int maxLength) {
  LineRules rules;
  rules.maxLength = static_cast<size_t>(std::max(maxLength, 0));
  rules.upperCase = !door.state.keepCase;
  LineEditor editor(rules, text);
  // What is typed so far is shown again after a chat or a shell.
  struct Typing {
    DoorContext& door;
    const LineEditor* before;
    ~Typing() { door.typing = before; }
  } typing{door, door.typing};
  door.typing = &editor;

  DoorPrintAnsi(door, ansi::kBrightWhite);
  for (;;) {
    MarkCursor(door);
    const int key = DoorGetKey(door);
    switch (editor.Take(Key{static_cast<uint8_t>(key), 0})) {
      case LineEditor::Step::kEnter:
        UnmarkCursor(door);
        DoorPrint(door, DoorLineEnd(door));
        text = editor.Text();
        return;
      case LineEditor::Step::kErase:
        DoorBackspace(door, 1);
        break;
      case LineEditor::Step::kEcho:
        DoorEcho(door, static_cast<uint8_t>(editor.Shown()));
        break;
      default:
        break;
    }
  }
}

void WatchOutputWaits(DoorContext& door) { door.driver.WatchOutputWaits(OutputWaitWatch(door)); }

void InactivityTimeout(DoorContext& door) {
  door.endReason = DoorEnd::kInactive;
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
