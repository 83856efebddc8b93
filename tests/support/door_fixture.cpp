/*
 * Plays a scripted caller, local keyboard and clock against the real driver and door code. The
 * link and the keyboard share one queue of steps, and each takes the front step only when it is of
 * its own kind, which keeps the order fixed between them. Waiting reads on the link also move the
 * fake clock, so timeouts pass without real delay. Tests queue steps, run door code, then look at
 * the screen rows or the bytes sent.
 */
#include "support/door_fixture.h"

#include <algorithm>
#include <cstring>

namespace kestal::testing {

using Kind = DoorScript::Step::Kind;

bool FakeLink::Open(std::string* error) {
  ++s_.opens;
  if (s_.openFails) {
    *error = "the fake link does not open";
    return false;
  }
  return true;
}

int FakeLink::Read(char* buffer, int size, int timeoutMs) {
  for (;;) {
    if (!s_.carrier) return -1;
    if (!s_.steps.empty() && s_.steps.front().kind == Kind::kRemote) {
      std::string& bytes = s_.steps.front().bytes;
      // A step longer than the buffer stays in front with its remaining bytes: with size 4,
      // "abcdef" is delivered as "abcd" and then "ef".
      const size_t n = std::min(bytes.size(), static_cast<size_t>(size));
      std::memcpy(buffer, bytes.data(), n);
      bytes.erase(0, n);
      if (bytes.empty()) s_.steps.pop_front();
      return static_cast<int>(n);
    }
    // A read without a timeout takes waiting bytes only; it must not use up idle time or a
    // hang-up.
    if (timeoutMs == 0) return 0;
    // A wait: the next step happens, or (with none left) the wait times out.
    if (s_.steps.empty()) {
      if (s_.clock) s_.clock->Advance(timeoutMs / 1000.0);
      return 0;
    }
    DoorScript::Step& step = s_.steps.front();
    // The step stays queued for FakeKeyboard::Poll to take, and no time passes.
    if (step.kind == Kind::kLocal) return 0;  // the keyboard has it
    if (step.kind == Kind::kHangUp) {
      s_.carrier = false;
      s_.steps.pop_front();
      return -1;
    }
    // kAdvance: time passes in steps no longer than the wait's timeout.
    const double slice = std::min(step.seconds, timeoutMs / 1000.0);
    if (s_.clock) s_.clock->Advance(slice);
    // Idle(2.5) read with a timeout of 1000 ms takes three passes of 1, 1 and 0.5 seconds. The
    // small tolerance below drops a step whose remainder is only rounding error.
    step.seconds -= slice;
    if (step.seconds <= 1e-9) s_.steps.pop_front();
    return 0;
  }
}

bool FakeLink::Write(std::string_view bytes) {
  if (!s_.carrier) return false;
  ++s_.writes;
  s_.sent.append(bytes);
  return true;
}

std::optional<Key> FakeKeyboard::Poll() {
  // A local key behind another step stays hidden until that step is used up.
  if (s_.steps.empty() || s_.steps.front().kind != Kind::kLocal) return std::nullopt;
  const Key key = s_.steps.front().key;
  s_.steps.pop_front();
  return key;
}

// Does not block: an empty result means that the front step is not a local key.
std::optional<Key> FakeKeyboard::Wait() { return Poll(); }

// Members are built in the order of their declaration, so board, clock and script must stay
// declared before the console, driver and door that use them.
DoorFixture::DoorFixture()
    : fs(MakeHostFileSystem(board.env())),
      console(std::make_unique<ConsoleOutput>(), std::make_unique<FakeKeyboard>(script)),
      driver(std::make_unique<FakeLink>(script), "", console),
      door(driver, *fs, clock, commands) {
  script.clock = &clock;
  // This clock counts all time advanced and does not fall back at midnight as clock.seconds does.
  driver.UseMillisecondClock([this] { return clock.Milliseconds(); });
  board.MakeDir("BBS");
  door.versionText = "1.70";
  door.logLine = [this](std::string_view line) { logged.emplace_back(line); };
}

void DoorFixture::Caller(bool ansi, const std::string& minutes) {
  DoorState& s = door.state;
  s.boardDirectory = "C:\\BBS";
  s.boardName = "Test Board";
  s.sysopFirstName = "SYSOP";
  s.comPort = "COM1";
  s.baudText = "2400 BAUD";
  s.userFirstName = "JOHN";
  s.userLastName = "DOE";
  s.graphics = ansi ? "1" : "0";
  s.minutesText = minutes;
  s.portNumber = 0;
  // Whole minutes since midnight: the starting noon is 43200 seconds, so 720.
  s.startMinute = static_cast<int16_t>(clock.seconds / 60);
  s.keepCase = true;
  driver.Initialise(0);
  console.SetTextWindow(1, 23);
}

void DoorFixture::Remote(std::string bytes) { script.steps.push_back({Kind::kRemote, std::move(bytes), {}, 0}); }

void DoorFixture::Local(Key key) { script.steps.push_back({Kind::kLocal, {}, key, 0}); }

void DoorFixture::LocalText(const std::string& text) {
  for (char c : text) Local(Key{static_cast<uint8_t>(c), 0});
}

void DoorFixture::Idle(double seconds) { script.steps.push_back({Kind::kAdvance, {}, {}, seconds}); }

void DoorFixture::HangUp() { script.steps.push_back({Kind::kHangUp, {}, {}, 0}); }

std::string DoorFixture::Row(int r) const {
  std::string text = console.screen().RowText(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string DoorFixture::ScreenText() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

const std::string& DoorFixture::Sent() {
  // Output still held in the driver reaches script.sent only through this flush.
  driver.Flush(door.state.portNumber);
  return script.sent;
}

}  // namespace kestal::testing
