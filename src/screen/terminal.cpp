#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "screen/cp437.h"
#include "screen/key_decoder.h"
#include "screen/renderer.h"

namespace kestal {

namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25h\x1b[0m\x1b[2J\x1b[H";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Before an orderly leave: a terminal without an alternate screen then shows
// what comes next on a clean screen, and one with it never sees this.
constexpr char kClearScreen[] = "\x1b[0m\x1b[H\x1b[2J";
constexpr int kFrameMs = 33;
constexpr size_t kTranscriptChunk = 1 << 20;

// ---------------------------------------------------------------------------
// What the signal handler and the exit hook restore. Plain data in a fixed
// table, so that the handler touches nothing but these slots and system calls.

struct RestoreSlot {
  volatile sig_atomic_t active = 0;
  int inputFd = -1;
  int outputFd = -1;
  bool hasTermios = false;
  bool alternateScreen = false;
  termios saved{};
  termios raw{};  // taken again on continuing after a stop
};

constexpr int kSlots = 4;
RestoreSlot gSlots[kSlots];
bool gSlotTaken[kSlots] = {};  // by a living Terminal, entered or not

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];
bool gHandlersInstalled = false;

void RestoreSlotNow(RestoreSlot& slot) {
  if (slot.hasTermios) tcsetattr(slot.inputFd, TCSANOW, &slot.saved);
  if (slot.alternateScreen) {
    ssize_t ignored = write(slot.outputFd, kLeaveScreen, sizeof kLeaveScreen - 1);
    (void)ignored;
  }
}

void RestoreAll() {
  for (RestoreSlot& slot : gSlots) {
    if (slot.active) {
      slot.active = 0;
      RestoreSlotNow(slot);
    }
  }
}

void OnFatalSignal(int sig) {
  const int savedErrno = errno;
  RestoreAll();
  // Hand the signal on: to the handler that was there before us, else to the
  // default action, which ends the process as the signal means.
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] != sig) continue;
    if (gPrevious[i].sa_handler != SIG_IGN) sigaction(sig, &gPrevious[i], nullptr);
  }
  raise(sig);
  errno = savedErrno;
}


// Ctrl-Z: the shell gets its terminal back while the run is stopped, and on
// continuing the run takes it again and shows its last frame. The frame is kept
// ready in fixed memory, since the handler may not build one.
constexpr size_t kFrameCapacity = 64 * 1024;
char gFrames[2][kFrameCapacity];
size_t gFrameLength[2] = {0, 0};
volatile sig_atomic_t gCurrentFrame = -1;
volatile sig_atomic_t gContinued = 0;

void KeepFrameForContinue(const std::string& frame) {
  if (frame.size() > kFrameCapacity) return;
  const int next = gCurrentFrame == 0 ? 1 : 0;
  std::memcpy(gFrames[next], frame.data(), frame.size());
  gFrameLength[next] = frame.size();
  gCurrentFrame = next;  // the handler only ever reads the finished copy
}

void OnStop(int sig) {
  const int savedErrno = errno;
  for (RestoreSlot& slot : gSlots) {
    if (slot.active) RestoreSlotNow(slot);
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until continued
  signal(sig, OnStop);
  for (RestoreSlot& slot : gSlots) {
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
  for (int i = 0; i < 3; ++i) {
    struct sigaction old {};
    sigaction(kSignals[i], nullptr, &old);
    gPrevious[i] = old;
    if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: leave it so
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESETHAND;
    sigaction(kSignals[i], &sa, nullptr);
  }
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A write to a pipe whose reader has gone must not kill the run: SIGPIPE is
// held back for the write and a pending one taken away again, so that the
// process's own handling of it (and its children's) stays as it was.
bool WriteAllNoSigpipe(int fd, std::string_view bytes) {
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  const bool ok = WriteAll(fd, bytes);
  if (!ok && errno == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  return ok;
}

// The frame clock, asked on every write to the screen model (a long check's
// progress line writes once per entry): the coarse clock's few milliseconds of
// resolution are far below a frame, and it costs a fraction of the fine one.
long long NowMs() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// ---------------------------------------------------------------------------

Terminal::Terminal(int inputFd, int outputFd, Mode mode, bool ownFds)
    : inputFd_(inputFd), outputFd_(outputFd), mode_(mode), ownFds_(ownFds) {
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    if (!gSlotTaken[i]) {
      gSlotTaken[i] = true;
      slot_ = i;
    }
  }
  Reenter();
}

Terminal::~Terminal() {
  Restore();
  if (slot_ >= 0) gSlotTaken[slot_] = false;
  if (ownFds_) {
    close(inputFd_);
    if (outputFd_ != inputFd_) close(outputFd_);
  }
}

void Terminal::Reenter() {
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
    slot.active = 1;  // last, once the slot is complete
  }
  if (hasTermios_) {
    const termios raw = RawFrom(saved_, mode_.keepSignals);
    tcsetattr(inputFd_, TCSANOW, &raw);
  }
  if (mode_.alternateScreen) Write(kEnterScreen);
}

void Terminal::Restore() {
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

bool Terminal::Write(std::string_view bytes) {
  if (broken_) return false;
  if (!WriteAll(outputFd_, bytes)) broken_ = true;
  return !broken_;
}

// ---------------------------------------------------------------------------

TerminalOutput::TerminalOutput(std::shared_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}

void TerminalOutput::Beep() { terminal_->Write("\a"); }

void TerminalOutput::Refresh(const Screen& screen, bool urgent) {
  if (!terminal_->IsEntered()) return;
  if (!urgent && NowMs() - lastDrawMs_ < kFrameMs) {
    dirty_ = true;
    return;
  }
  Draw(screen);
}

void TerminalOutput::Draw(const Screen& screen) {
  if (gContinued) {
    // Back from a stop: the terminal shows our last frame, in whatever colours
    // it ended with.
    gContinued = 0;
    shown_.reset();
  }
  if (shown_ && !dirty_ && *shown_ == screen) return;
  if (!shown_) shownAttr_ = -1;
  const std::string frame = RenderFrame(shown_ ? &*shown_ : nullptr, screen, &shownAttr_);
  if (!frame.empty()) terminal_->Write(frame);
  int fullAttr = -1;
  KeepFrameForContinue(RenderFrame(nullptr, screen, &fullAttr));
  shown_ = screen;
  dirty_ = false;
  lastDrawMs_ = NowMs();
}

void TerminalOutput::Suspend() {
  terminal_->Restore();
  shown_.reset();
}

void TerminalOutput::Resume() {
  terminal_->Reenter();
  shown_.reset();  // the outside program may have drawn anything: draw it all
  lastDrawMs_ = -1000000;
}

void TerminalOutput::ShowRows(const Screen& screen) { WriteRows(screen, {}); }

void TerminalOutput::Finish(const Screen& screen, const std::vector<std::string>& notes) {
  terminal_->Restore();
  WriteRows(screen, notes);
}

void TerminalOutput::WriteRows(const Screen& screen, const std::vector<std::string>& notes) {
  // On a terminal that turns "\n" into CR LF itself, "\n" is the line end.
  termios now{};
  const bool translates =
      tcgetattr(terminal_->OutputFd(), &now) == 0 && (now.c_oflag & OPOST) && (now.c_oflag & ONLCR);
  const char* lineEnd = translates ? "\n" : "\r\n";

  int lastRow = 0;
  std::string rows[Screen::kRows];
  for (int r = 1; r <= Screen::kRows; ++r) {
    std::string text = screen.RowText(r);
    // A NUL cell shows as a blank too.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty()) lastRow = r;
    rows[r - 1] = std::move(text);
  }
  std::string out;
  for (int r = 0; r < lastRow; ++r) {
    AppendCp437AsUtf8(out, rows[r]);
    out += lineEnd;
  }
  for (const std::string& note : notes) {
    AppendCp437AsPlainText(out, note);
    out += lineEnd;
  }
  terminal_->Write(out);
}

// ---------------------------------------------------------------------------

TranscriptOutput::TranscriptOutput(int fd) : fd_(fd) { buffer_.reserve(kTranscriptChunk + 4096); }

TranscriptOutput::~TranscriptOutput() { FlushBuffer(); }

void TranscriptOutput::Text(std::string_view cp437) {
  if (cp437.empty()) return;
  AppendCp437AsPlainText(buffer_, cp437);
  atLineStart_ = false;
  if (buffer_.size() >= kTranscriptChunk) FlushBuffer();
}

void TranscriptOutput::LineEnd() {
  buffer_.push_back('\n');
  atLineStart_ = true;
  if (buffer_.size() >= kTranscriptChunk) FlushBuffer();
}

void TranscriptOutput::FreshLine() {
  if (!atLineStart_) LineEnd();
}

void TranscriptOutput::Cleared() { FreshLine(); }

void TranscriptOutput::Answer(std::string_view cp437) {
  FreshLine();
  Text("> ");
  Text(cp437);
  LineEnd();
}

void TranscriptOutput::Refresh(const Screen&, bool urgent) {
  if (urgent) FlushBuffer();
}

void TranscriptOutput::Suspend() { FlushBuffer(); }

void TranscriptOutput::Finish(const Screen&, const std::vector<std::string>& notes) {
  FreshLine();
  for (const std::string& note : notes) {
    AppendCp437AsPlainText(buffer_, note);
    buffer_.push_back('\n');
  }
  FlushBuffer();
}

void TranscriptOutput::FlushBuffer() {
  if (buffer_.empty()) return;
  if (!broken_ && !WriteAllNoSigpipe(fd_, buffer_)) broken_ = true;  // reader gone: drop the rest
  buffer_.clear();
}

// ---------------------------------------------------------------------------

TerminalKeys::TerminalKeys(int fd, std::shared_ptr<Terminal> terminal, int escTimeoutMs)
    : fd_(fd), terminal_(std::move(terminal)), escTimeoutMs_(escTimeoutMs) {}

std::optional<Key> TerminalKeys::Poll() { return Next(false); }

std::optional<Key> TerminalKeys::Wait() { return Next(true); }

std::optional<Key> TerminalKeys::Next(bool block) {
  for (;;) {
    if (pending_.empty()) {
      if (ended_) return std::nullopt;
      if (!Fill(block ? -1 : 0)) {
        if (!block || ended_) return std::nullopt;
        continue;
      }
    }
    const bool lineFeed = static_cast<uint8_t>(pending_[0]) == kLineFeed;
    const Key key = TakeKey(pending_, [this](std::string&, int timeoutMs) { return Fill(timeoutMs); }, escTimeoutMs_);
    // Enter however it comes: a lone LF, or CR LF sent together (a paste).
    if (lineFeed) return Key{kEnter, 0};
    if (key == Key{kEnter, 0} && !pending_.empty() && static_cast<uint8_t>(pending_[0]) == kLineFeed) {
      pending_.erase(0, 1);
    }
    return key;
  }
}

bool TerminalKeys::Fill(int timeoutMs) {
  if (ended_) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    if (ready < 0) ended_ = true;
    return false;
  }
  char buffer[256];
  ssize_t n;
  do {
    n = read(fd_, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return false;
  if (n <= 0) {
    ended_ = true;  // end of input, or the terminal has hung up
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

// ---------------------------------------------------------------------------

PipeKeys::PipeKeys(int fd) : fd_(fd) {}

bool PipeKeys::ReadInto(std::string& bytes, int timeoutMs) {
  if (ended_) return false;
  if (timeoutMs >= 0) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return false;
  }
  unsigned char byte;
  ssize_t n;
  do {
    n = read(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  bytes.push_back(static_cast<char>(byte));
  return true;
}

std::optional<unsigned char> PipeKeys::ReadByte() {
  if (pending_.empty() && !ReadInto(pending_, -1)) return std::nullopt;
  const auto byte = static_cast<unsigned char>(pending_[0]);
  pending_.erase(0, 1);
  return byte;
}

std::optional<Key> PipeKeys::WaitOneKey() {
  std::optional<Key> key = Wait();
  // Enter is a line end of its own; after any other key one may follow. It is
  // taken with the next read, so that nothing waits for it now.
  lineEndOwed_ = key && key->ch != kEnter;
  return key;
}

std::optional<Key> PipeKeys::Wait() {
  const bool owed = lineEndOwed_;
  lineEndOwed_ = false;
  std::optional<unsigned char> byte = ReadByte();
  if (owed && byte && *byte == '\n') byte = ReadByte();  // the LF of the last answer
  if (owed && byte && *byte == '\r') {
    std::optional<unsigned char> next = ReadByte();
    if (next && *next == '\n') {
      byte = ReadByte();  // the CR LF of the last answer
    } else {
      // A lone CR: Enter, sent as a key of its own.
      if (next) pending_.insert(0, 1, static_cast<char>(*next));
      afterCr_ = true;
      return Key{kEnter, 0};
    }
  }
  for (; byte; byte = ReadByte()) {
    const bool afterCr = afterCr_;
    afterCr_ = *byte == '\r';
    if (*byte == '\n' && afterCr) continue;  // the LF of CR LF
    if (*byte == '\n' || *byte == '\r') return Key{kEnter, 0};
    // The key that starts here: a cursor or function key's bytes are one key.
    pending_.insert(0, 1, static_cast<char>(*byte));
    return TakeKey(pending_, [this](std::string& bytes, int timeoutMs) { return ReadInto(bytes, timeoutMs); });
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

std::unique_ptr<Console> ConsoleOnTerminal(int inputFd, int outputFd, bool ownFds) {
  auto terminal = std::make_shared<Terminal>(inputFd, outputFd, Terminal::Mode{true, true}, ownFds);
  return std::make_unique<Console>(std::make_unique<TerminalOutput>(terminal),
                                   std::make_unique<TerminalKeys>(inputFd, terminal));
}

}  // namespace

std::unique_ptr<Console> MakeLocalConsole(const Environment&) {
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
  std::unique_ptr<ConsoleOutput> output;
  std::unique_ptr<KeySource> keys;
  std::shared_ptr<Terminal> terminal;
  if (outputIsTerminal) {
    terminal = std::make_shared<Terminal>(STDIN_FILENO, STDOUT_FILENO, Terminal::Mode{inputIsTerminal, true});
    output = std::make_unique<TerminalOutput>(terminal);
  } else {
    if (inputIsTerminal) {
      terminal = std::make_shared<Terminal>(STDIN_FILENO, STDOUT_FILENO, Terminal::Mode{true, false});
    }
    output = std::make_unique<TranscriptOutput>(STDOUT_FILENO);
  }
  if (inputIsTerminal) {
    keys = std::make_unique<TerminalKeys>(STDIN_FILENO, terminal);
  } else {
    keys = std::make_unique<PipeKeys>(STDIN_FILENO);
  }
  return std::make_unique<Console>(std::move(output), std::move(keys));
}

std::unique_ptr<Console> MakeDeviceConsole(const std::string& devicePath) {
  const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (isatty(fd) != 1) {
    close(fd);
    return nullptr;
  }
  // Keys typed there before the door started were meant for something else
  // (an earlier door, the sysop's shell), never for this caller's questions.
  tcflush(fd, TCIFLUSH);
  return ConsoleOnTerminal(fd, fd, true);
}

}  // namespace kestal
