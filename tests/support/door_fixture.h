#pragma once

// A door run in memory for unit tests: a fake clock, a scripted caller on a
// fake link, a scripted local keyboard, a memory console, a recording command
// runner, and a scratch board as drive C:.
//
// The script is one sequence of steps, so that caller keys, local keys, the
// passing of time and a hang-up come in a fixed order. While the door waits,
// an empty script lets time pass (one wait's timeout per pass), so a test that
// forgets an answer ends in the inactivity timeout instead of hanging.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "host/file_system.h"
#include "host/run_end.h"
#include "link/link.h"
#include "screen/console.h"
#include "support/temp_board.h"

namespace kestal::testing {

class FakeClock : public Clock {
 public:
  double seconds = 12 * 3600;  // noon
  double elapsed = 0;          // seconds advanced in all, past midnight too
  std::vector<int> sleeps;
  double SecondsSinceMidnight() override { return seconds; }
  void Sleep(int s) override {
    sleeps.push_back(s);
    Advance(s);
  }
  long long Milliseconds() const { return static_cast<long long>(elapsed * 1000); }
  void Advance(double s) {
    elapsed += s;
    seconds += s;
    if (seconds >= 86400) seconds -= 86400;
  }
};

struct DoorScript {
  struct Step {
    enum class Kind { kRemote, kLocal, kAdvance, kHangUp };
    Kind kind;
    std::string bytes;  // kRemote
    Key key;            // kLocal
    double seconds = 0; // kAdvance
  };
  std::deque<Step> steps;
  FakeClock* clock = nullptr;
  // The link's side.
  bool carrier = true;
  bool openFails = false;
  int opens = 0;
  int releases = 0;
  int writes = 0;
  std::string sent;  // every byte written to the link
};

class FakeLink : public Link {
 public:
  explicit FakeLink(DoorScript& script) : s_(script) {}
  bool Open(std::string* error) override;
  void Release() override { ++s_.releases; }
  bool Carrier() override { return s_.carrier; }
  int Read(char* buffer, int size, int timeoutMs) override;
  bool Write(std::string_view bytes) override;
  int InputFd() const override { return -1; }

 private:
  DoorScript& s_;
};

// Local keys: Poll and Wait take the script's next step when it is a local key.
class FakeKeyboard : public KeySource {
 public:
  explicit FakeKeyboard(DoorScript& script) : s_(script) {}
  std::optional<Key> Poll() override;
  std::optional<Key> Wait() override;

 private:
  DoorScript& s_;
};

// Records the command lines and shells it is asked to run.
class RecordingCommands : public CommandRunner {
 public:
  std::vector<std::string> lines;
  int shells = 0;
  ChildTerminal where;
  int Run(const std::string& commandLine) override {
    lines.push_back(commandLine);
    return 0;
  }
  int RunInteractiveShell() override {
    ++shells;
    return 0;
  }
  void SetChildTerminal(const ChildTerminal& w) override { where = w; }
};

class DoorFixture {
 public:
  DoorFixture();

  // An ANSI (or plain) caller on COM1 with `minutes` left, the link open, as
  // after DoorStart but without its screens.
  void Caller(bool ansi = true, const std::string& minutes = "60");

  void Remote(std::string bytes);
  void Local(Key key);
  void LocalText(const std::string& text);
  void Idle(double seconds);
  void HangUp();

  // Runs `f`; true when it ended the door (RunEnd).
  template <class F>
  bool Ends(F f) {
    try {
      f();
    } catch (const RunEnd&) {
      return true;
    }
    return false;
  }

  // The local screen's row `r` without trailing blanks.
  std::string Row(int r) const;
  // Every row joined by "\n", trailing blanks and empty last rows dropped.
  std::string ScreenText() const;
  // What the caller has received (after sending what is buffered).
  const std::string& Sent();
  void ClearSent() {
    Sent();
    script.sent.clear();
  }
  // The log lines written for console-only messages.
  std::vector<std::string> logged;

  TempBoard board;
  std::unique_ptr<FileSystem> fs;
  FakeClock clock;
  DoorScript script;
  Console console;
  RecordingCommands commands;
  SerialDriver driver;
  DoorContext door;
};

}  // namespace kestal::testing
