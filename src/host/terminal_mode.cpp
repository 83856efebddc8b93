#include "host/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/stop_signal.h"

namespace kestal {

namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25h\x1b[0m\x1b[2J\x1b[H";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Before an orderly leave: a terminal without an alternate screen then shows
// what comes next on a clean screen, and one with it never sees this.
constexpr char kClearScreen[] = "\x1b[0m\x1b[H\x1b[2J";

// ---------------------------------------------------------------------------
// What the signal handler and the exit hook restore. Plain data in a fixed
// table, so that the handler touches nothing but these slots and system calls.

struct RestoreSlot {
  volatile sig_atomic_t active = 0;
  // When it was entered: modes on one terminal nest (the sysop's shell saved
  // the console's raw mode), so they are given back newest first.
  unsigned long entered = 0;
  int inputFd = -1;
  int outputFd = -1;
  bool hasTermios = false;
  bool alternateScreen = false;
  termios saved{};
  termios raw{};  // taken again on continuing after a stop
};

constexpr int kSlots = 4;
RestoreSlot gSlots[kSlots];
bool gSlotTaken[kSlots] = {};  // by a living TerminalMode, entered or not

unsigned long gLastEntered = 0;
bool gHandlersInstalled = false;

// The active slots in the order they were entered, oldest first: their
// count, the indexes in `order`. Fixed memory only, for the signal handler.
int ActiveInEntryOrder(int (&order)[kSlots]) {
  int count = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (!gSlots[i].active) continue;
    int at = count++;
    for (; at > 0 && gSlots[order[at - 1]].entered > gSlots[i].entered; --at) order[at] = order[at - 1];
    order[at] = i;
  }
  return count;
}

void RestoreSlotNow(RestoreSlot& slot) {
  if (slot.hasTermios) tcsetattr(slot.inputFd, TCSANOW, &slot.saved);
  if (slot.alternateScreen) {
    ssize_t ignored = write(slot.outputFd, kLeaveScreen, sizeof kLeaveScreen - 1);
    (void)ignored;
  }
}

void RestoreAll() {
  int order[kSlots];
  for (int at = ActiveInEntryOrder(order) - 1; at >= 0; --at) {
    RestoreSlot& slot = gSlots[order[at]];
    if (slot.active) {
      slot.active = 0;
      RestoreSlotNow(slot);
    }
  }
}

// Ctrl-Z: the shell gets its terminal back while the run is stopped, and on
// continuing the run takes it again and shows its last frame. The frame is kept
// ready in fixed memory, since the handler may not build one.
constexpr size_t kFrameCapacity = 64 * 1024;
char gFrames[2][kFrameCapacity];
size_t gFrameLength[2] = {0, 0};
volatile sig_atomic_t gCurrentFrame = -1;
volatile sig_atomic_t gContinued = 0;

void OnStop(int sig) {
  const int savedErrno = errno;
  int order[kSlots];
  const int count = ActiveInEntryOrder(order);
  for (int at = count - 1; at >= 0; --at) RestoreSlotNow(gSlots[order[at]]);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until continued
  signal(sig, OnStop);
  for (int at = 0; at < count; ++at) {
    RestoreSlot& slot = gSlots[order[at]];
    if (!slot.active) continue;
    if (slot.hasTermios) tcsetattr(slot.inputFd, TCSANOW, &slot.raw);
    if (slot.alternateScreen) {
      ssize_t ignored = write(slot.outputFd, kEnterScreen, sizeof kEnterScreen - 1);
      const int frame = gCurrentFrame;
      if (frame >= 0) ignored = write(slot.outputFd, gFrames[frame], gFrameLength[frame]);
      (void)ignored;
    }
  }
  gContinued = 1;
  errno = savedErrno;
}

void InstallHandlersOnce() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  struct sigaction oldStop {};
  sigaction(SIGTSTP, nullptr, &oldStop);
  if (oldStop.sa_handler == SIG_DFL) signal(SIGTSTP, OnStop);
  // The signals that end the run give the terminal back on their way.
  InstallSignalHandlers();
  std::atexit(RestoreAll);
}

// Raw input as the console needs it: bytes one by one, no echo, no line
// editing, CR kept as CR; ISIG stays so that Ctrl-C still interrupts, and output
// processing stays so that messages on the same terminal keep their line ends.
// A caller's link has neither: every code is a key, every byte goes out as it is.
termios RawFrom(const termios& saved, bool keepSignals) {
  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  if (!keepSignals) {
    raw.c_lflag &= ~ISIG;
    raw.c_oflag &= ~OPOST;
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

void RestoreTerminalsNow() { RestoreAll(); }

void KeepFrameForContinue(const std::string& frame) {
  if (frame.size() > kFrameCapacity) return;
  const int next = gCurrentFrame == 0 ? 1 : 0;
  std::memcpy(gFrames[next], frame.data(), frame.size());
  gFrameLength[next] = frame.size();
  gCurrentFrame = next;  // the handler only ever reads the finished copy
}

bool ContinuedSinceAsked() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

// ---------------------------------------------------------------------------

TerminalMode::TerminalMode(UniqueFd device, Mode mode) : TerminalMode(device.Get(), device.Get(), mode) {
  device_ = std::move(device);
}

TerminalMode::TerminalMode(int inputFd, int outputFd, Mode mode)
    : inputFd_(inputFd), outputFd_(outputFd), mode_(mode) {
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    if (!gSlotTaken[i]) {
      gSlotTaken[i] = true;
      slot_ = i;
    }
  }
  Reenter();
}

TerminalMode::~TerminalMode() {
  Restore();
  if (slot_ >= 0) gSlotTaken[slot_] = false;
}

void TerminalMode::Reenter() {
  if (entered_) return;
  entered_ = true;
  InstallHandlersOnce();
  // The settings found at the start are the ones to give back, whatever an
  // outside program run in between has left behind.
  if (!savedOnce_) {
    savedOnce_ = true;
    hasTermios_ = mode_.rawInput && isatty(inputFd_) && tcgetattr(inputFd_, &saved_) == 0;
  }
  if (slot_ >= 0) {
    RestoreSlot& slot = gSlots[slot_];
    slot.inputFd = inputFd_;
    slot.outputFd = outputFd_;
    slot.hasTermios = hasTermios_;
    slot.alternateScreen = mode_.alternateScreen;
    slot.saved = saved_;
    slot.raw = RawFrom(saved_, mode_.keepSignals);
    slot.entered = ++gLastEntered;
    slot.active = 1;  // last, once the slot is complete
  }
  if (hasTermios_) {
    const termios raw = RawFrom(saved_, mode_.keepSignals);
    tcsetattr(inputFd_, TCSANOW, &raw);
  }
  if (mode_.alternateScreen) Write(kEnterScreen);
}

void TerminalMode::Restore() {
  if (!entered_) return;
  entered_ = false;
  if (slot_ >= 0) {
    // Already given back by the exit hook: nothing more may reach the screen.
    if (!gSlots[slot_].active) return;
    gSlots[slot_].active = 0;
  }
  if (mode_.alternateScreen) Write(kClearScreen);
  if (hasTermios_) tcsetattr(inputFd_, TCSANOW, &saved_);
  if (mode_.alternateScreen) Write(kLeaveScreen);
}

bool TerminalMode::Write(std::string_view bytes) {
  if (broken_) return false;
  if (!WriteAll(outputFd_, bytes)) broken_ = true;
  return !broken_;
}
}  // namespace kestal
