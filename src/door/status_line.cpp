#include "door/status_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "door/carrier.h"
#include "door/drop_file.h"
#include "door/dual_output.h"
#include "door/sysop.h"

namespace kestal {

namespace {

constexpr std::string_view kKeyLegend = "  [F5=Dos Shell] [F8=BBS] [F9=Screen] [F10=Chat] [ESC=End Chat] ";
static_assert(kKeyLegend.size() == 64);

constexpr int kMinutesPerDay = 24 * 60;
// A start minute this far ahead of the clock means the clock has passed
// midnight; a smaller lead is the rounding of the start minute.
constexpr double kMidnightLead = kMinutesPerDay / 2.0;

// Status colours: yellow, light red, light grey on blue or black.
constexpr int kYellow = 14;
constexpr int kLightRed = 12;
constexpr int kBlue = 1;

std::string Fitted(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

int16_t ToInt16(double value) {
  return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}

// A drop file may give any number of minutes. Beyond a billion they are as
// good as endless either way, and so held, which keeps every count made from
// them within an int.
int Rounded(double value) { return static_cast<int>(std::clamp(std::nearbyint(value), -1e9, 1e9)); }

double MinuteNow(DoorContext& door) { return door.clock.SecondsSinceMidnight() / 60.0; }

// At midnight the minute numbers start again from 0: the minutes left at
// midnight become the allowance, counted from minute 0. The time used before
// midnight is counted in full, however long ago the last count was.
void RebaseAtMidnight(DoorState& state, double allowed) {
  state.minutesText = std::to_string(Rounded(allowed - (kMinutesPerDay - state.startMinute)));
  state.startMinute = 0;
}

// The colours that the door's text is written in locally, given back after
// the status rows have been written in their own: the caller's terminal keeps
// its colours across them, and the local screen shows the same.
class TextColoursKept {
 public:
  explicit TextColoursKept(Console& console) : console_(console), attr_(console.screen().Attribute()) {}
  ~TextColoursKept() {
    const int blink = (attr_ & 0x80) ? 16 : 0;
    console_.SetColours((attr_ & 0x0F) | blink, (attr_ >> 4) & 0x07);
  }
  TextColoursKept(const TextColoursKept&) = delete;
  TextColoursKept& operator=(const TextColoursKept&) = delete;

 private:
  Console& console_;
  uint8_t attr_;
};

void WriteTimeField(Console& console, int timeLeft) {
  TextColoursKept kept(console);
  console.Locate(25, 1);
  console.SetColours(kLightRed, kBlue);
  console.Print(" Time left:" + TimeField(timeLeft));
}

// The whole minutes left now.
int16_t CountTimeLeft(DoorContext& door) { return ToInt16(Rounded(MinutesLeft(door))); }

// A message about the caller's time, in bright red below the text, shown on
// the local screen even when it is blanked, and held for `seconds`.
void ShowTimeMessage(DoorContext& door, std::string_view message, int seconds) {
  DoorPrintAnsi(door, ansi::kBrightRed);
  DoorNewLines(door, 2);
  door.driver.WriteLocal(message);
  TransmitText(door, message);
  DoorPause(door, seconds);
}

}  // namespace

std::string StatusNameRow(const DoorState& state) {
  std::string name(1, ' ');
  name += ProperName(state.userFirstName);
  name += ' ';
  name += ProperName(state.userLastName);
  std::string row = Fitted(std::move(name), 28);
  // The caller's node, where the drop file gives one, in the room the field
  // leaves after the word.
  std::string middle = "   Porchwick";
  if (state.node > 0) middle += "   Node " + std::to_string(state.node);
  row += Fitted(std::move(middle), 41);
  row += Fitted(state.baudText, 10);
  row += ' ';
  return row;
}

std::string TimeField(int timeLeft) {
  std::string field;
  if (timeLeft > 9999) {
    field = "9999";
  } else if (timeLeft < -999) {
    field = "-999";
  } else {
    field.assign(1, timeLeft < 0 ? '-' : ' ');
    field += std::to_string(std::abs(timeLeft));
    if (field.size() > 4) field.erase(0, 1);  // 1000 to 9999: no room for the blank
  }
  return Fitted(field, 4);
}

std::string StatusTimeRow(int timeLeft) { return " Time left:" + TimeField(timeLeft) + " " + std::string(kKeyLegend); }

double MinutesAllowed(const std::string& minutesText) {
  double value = 0;
  const char* end = minutesText.data() + minutesText.size();
  auto [ptr, ec] = std::from_chars(minutesText.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return 0;
  return value;
}

void DrawStatusLine(DoorContext& door) {
  DoorState& state = door.state;
  if (state.screenOff) return;
  door.driver.WriteLocal(ansi::kSaveCursor);

  int now = Rounded(MinuteNow(door));
  if (state.startMinute - now > kMidnightLead) {
    RebaseAtMidnight(state, Rounded(MinutesAllowed(state.minutesText)));
    now = Rounded(MinuteNow(door));
  }
  state.timeLeft = ToInt16(Rounded(MinutesAllowed(state.minutesText)) - (now - state.startMinute));

  Console& console = door.console();
  {
    TextColoursKept kept(console);
    console.SetTextWindow(24, 25);
    console.SetColours(kYellow, kBlue);
    console.PrintLine(StatusNameRow(state));
    console.SetColours(kLightRed, kBlue);
    console.Print(StatusTimeRow(state.timeLeft));
    console.SetTextWindow(1, 23);
  }
  door.driver.WriteLocal(ansi::kRestoreCursor);

  if (state.outOfTimeHandled) return;
  if (state.timeLeft <= 0) OutOfTime(door);
  if (!state.warningGiven && state.timeLeft == 2) TwoMinuteWarning(door);
}

double MinutesLeft(DoorContext& door) {
  DoorState& state = door.state;
  double now = MinuteNow(door);
  if (state.startMinute - now > kMidnightLead) {
    RebaseAtMidnight(state, MinutesAllowed(state.minutesText));
    now = MinuteNow(door);
  }
  return MinutesAllowed(state.minutesText) - (now - state.startMinute);
}

void RefreshTimeLeft(DoorContext& door) {
  CheckCarrier(door);
  DoorState& state = door.state;
  door.driver.WriteLocal(ansi::kSaveCursor);
  state.timeLeft = CountTimeLeft(door);
  WriteTimeField(door.console(), state.timeLeft);
  door.driver.WriteLocal(ansi::kRestoreCursor);
}

void KeepTimeLeftShown(DoorContext& door) {
  CheckCarrier(door);
  if (CountTimeLeft(door) != door.state.timeLeft) RefreshTimeLeft(door);
}

void OutOfTime(DoorContext& door) {
  DoorState& state = door.state;
  if (state.outOfTimeHandled) return;
  // Set at once: what follows may wait for keys, and no time check may come
  // back here meanwhile.
  state.outOfTimeHandled = true;
  door.endReason = DoorEnd::kOutOfTime;
  ShowTimeMessage(door, "         ****** SORRY!!  But you are out of time!! ******", 3);
  ReturnToBbs(door);
}

void TwoMinuteWarning(DoorContext& door) {
  DoorState& state = door.state;
  if (state.warningGiven) return;
  state.warningGiven = true;  // once, even if a hot key brings a redraw meanwhile
  SaveCursorBoth(door);
  const std::string_view message = "        ****** WARNING: You only have 2 minutes remaining! ******";
  ShowTimeMessage(door, message, 2);
  DoorBackspace(door, static_cast<int>(message.size()));
  DoorPrintAnsi(door, ansi::kBrightWhite);
  RestoreCursorBoth(door);
}

}  // namespace kestal
