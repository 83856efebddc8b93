#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/clock.h"
#include "host/descriptor.h"
#include "host/stop_signal.h"
#include "screen/cp437.h"
#include "screen/key_decoder.h"
#include "screen/renderer.h"

namespace kestal {

namespace {

constexpr int kFrameMs = 33;
constexpr size_t kTranscriptChunk = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------

TerminalOutput::TerminalOutput(std::shared_ptr<TerminalMode> terminal) : terminal_(std::move(terminal)) {}

void TerminalOutput::Beep() { terminal_->Write("\a"); }

void TerminalOutput::Refresh(const Screen& screen, bool urgent) {
  if (!terminal_->IsEntered()) return;
  if (!urgent && MonotonicMilliseconds() - lastDrawMs_ < kFrameMs) {
    dirty_ = true;
    return;
  }
  Draw(screen);
}

void TerminalOutput::Draw(const Screen& screen) {
  if (ContinuedSinceAsked()) {
    // Back from a stop: the terminal shows our last frame, in whatever colours
    // it ended with.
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
  lastDrawMs_ = MonotonicMilliseconds();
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
  if (!broken_) {
    SigpipeHold hold;  // a pipe whose reader has gone must not end the run
    if (!WriteAll(fd_, buffer_)) broken_ = true;  // reader gone: drop the rest
  }
  buffer_.clear();
}

// ---------------------------------------------------------------------------

TerminalKeys::TerminalKeys(int fd, std::shared_ptr<TerminalMode> terminal, int escTimeoutMs)
    : fd_(fd), terminal_(std::move(terminal)), escTimeoutMs_(escTimeoutMs) {}

std::optional<Key> TerminalKeys::Poll() { return Next(false); }

std::optional<Key> TerminalKeys::Wait() { return Next(true); }

std::optional<Key> TerminalKeys::Next(bool block) {
  for (;;) {
    if (pending_.empty()) {
      if (ended_) return std::nullopt;
      if (!Fill(block ? -1 : 0)) {
        // A stop signal ends the wait as well: the run is to stop.
        if (!block || ended_ || PendingStopSignal() != 0) return std::nullopt;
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

namespace {

// Waits up to `timeoutMs` (-1: without limit) for `fd` to have input, or for
// a stop signal. True when there is input to read.
bool WaitForInput(int fd, int timeoutMs, bool* failed) {
  pollfd p[2] = {{fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
  const nfds_t count = p[1].fd >= 0 ? 2 : 1;
  int ready;
  do {
    if (PendingStopSignal() != 0) return false;
    ready = poll(p, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) *failed = true;
  return ready > 0 && p[0].revents != 0;
}

}  // namespace

bool TerminalKeys::Fill(int timeoutMs) {
  if (ended_) return false;
  bool failed = false;
  if (!WaitForInput(fd_, timeoutMs, &failed)) {
    if (failed) ended_ = true;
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
  // The wait gives way to a stop signal, which leaves the input as it is.
  bool failed = false;
  if (!WaitForInput(fd_, timeoutMs, &failed) && !failed) return false;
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

std::unique_ptr<Console> ConsoleOnDevice(UniqueFd device) {
  const int fd = device.Get();
  auto terminal = std::make_shared<TerminalMode>(std::move(device), TerminalMode::Mode{true, true});
  return std::make_unique<Console>(std::make_unique<TerminalOutput>(terminal),
                                   std::make_unique<TerminalKeys>(fd, terminal));
}

}  // namespace

std::unique_ptr<Console> MakeLocalConsole(const Environment&) {
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
  std::unique_ptr<ConsoleOutput> output;
  std::unique_ptr<KeySource> keys;
  std::shared_ptr<TerminalMode> terminal;
  if (outputIsTerminal) {
    terminal = std::make_shared<TerminalMode>(STDIN_FILENO, STDOUT_FILENO, TerminalMode::Mode{inputIsTerminal, true});
    output = std::make_unique<TerminalOutput>(terminal);
  } else {
    if (inputIsTerminal) {
      terminal = std::make_shared<TerminalMode>(STDIN_FILENO, STDOUT_FILENO, TerminalMode::Mode{true, false});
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
  UniqueFd device(open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!device.IsOpen() || isatty(device.Get()) != 1) return nullptr;
  // Keys typed there before the door started were meant for something else
  // (an earlier door, the sysop's shell), never for this caller's questions.
  tcflush(device.Get(), TCIFLUSH);
  return ConsoleOnDevice(std::move(device));
}

}  // namespace kestal
