#pragma once

// The console's host ends: outputs for a terminal (the screen model drawn by
// the renderer) and for a transcript (plain text), and key sources for a
// terminal (raw bytes through the key decoder) and for a pipe. The terminal's
// settings for the run (raw mode, the alternate screen, their return on every
// way out) are the TerminalMode of host/terminal_mode.h.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal_mode.h"
#include "screen/console.h"
#include "screen/key_decoder.h"

namespace kestal {

// Draws the screen model on a terminal: urgently before waits and at the end,
// otherwise at most about 30 frames a second, each frame only what changed.
class TerminalOutput : public ConsoleOutput {
 public:
  explicit TerminalOutput(std::shared_ptr<TerminalMode> terminal);
  void Beep() override;
  void Refresh(const Screen& screen, bool urgent) override;
  void Suspend() override;
  void Resume() override;
  void ShowRows(const Screen& screen) override;
  void Finish(const Screen& screen, const std::vector<std::string>& notes) override;

 private:
  void Draw(const Screen& screen);
  // The rows of `screen` and then `notes` as plain lines on the normal screen.
  void WriteRows(const Screen& screen, const std::vector<std::string>& notes);

  std::shared_ptr<TerminalMode> terminal_;
  std::optional<Screen> shown_;  // what the terminal shows; none: unknown
  int shownAttr_ = -1;           // the colours it writes with; -1: unknown
  long long lastDrawMs_ = -1000000;
  bool dirty_ = false;
};

// The plain transcript for standard output that is not a terminal: text and line
// ends only, CP437 as UTF-8, buffered and written in large chunks.
class TranscriptOutput : public ConsoleOutput {
 public:
  explicit TranscriptOutput(int fd);
  ~TranscriptOutput() override;
  void Text(std::string_view cp437) override;
  void LineEnd() override;
  void Cleared() override;
  void Answer(std::string_view cp437) override;
  void Refresh(const Screen& screen, bool urgent) override;
  void Suspend() override;
  void Finish(const Screen& screen, const std::vector<std::string>& notes) override;
  bool ShowsScreen() const override { return false; }

 private:
  void FlushBuffer();
  // Ends a line that text was left on (a prompt, a question without line end).
  void FreshLine();

  int fd_;
  std::string buffer_;
  bool broken_ = false;
  bool atLineStart_ = true;
};

// Keys from a terminal in raw mode (or any descriptor that delivers its bytes),
// decoded into PC keys. A lone ESC is the ESC key once `escTimeoutMs` pass
// without the rest of a sequence. A lone LF, and CR LF read together, are one
// Enter.
class TerminalKeys : public KeySource {
 public:
  // `terminal` is kept alive for as long as keys are read; it may be null.
  TerminalKeys(int fd, std::shared_ptr<TerminalMode> terminal, int escTimeoutMs = kEscTimeoutMs);
  std::optional<Key> Poll() override;
  std::optional<Key> Wait() override;
  int Fd() const override { return ended_ ? -1 : fd_; }

 private:
  std::optional<Key> Next(bool block);
  // Reads what is there within `timeoutMs` (-1: without limit). False on
  // timeout, end of input or an error.
  bool Fill(int timeoutMs);

  int fd_;
  std::shared_ptr<TerminalMode> terminal_;
  int escTimeoutMs_;
  std::string pending_;
  bool ended_ = false;
};

// Keys from standard input that is a pipe or a file, read a byte at a time and
// only while the program waits, decoded as a terminal's are (cursor and
// function keys, DEL as BS). CR LF, a lone LF and a lone CR each arrive as one
// CR.
// A line end (LF, or CR LF) that directly follows the answer to a one-key
// question belongs to that answer, so a script may give one answer a line; an
// empty line is Enter, and keys sent without line ends are read as they come.
class PipeKeys : public KeySource {
 public:
  explicit PipeKeys(int fd);
  std::optional<Key> Poll() override { return std::nullopt; }
  std::optional<Key> Wait() override;
  std::optional<Key> WaitOneKey() override;

 private:
  std::optional<unsigned char> ReadByte();
  // One more byte from the input onto `bytes`, waiting at most `timeoutMs`
  // (-1: without limit); false when none came.
  bool ReadInto(std::string& bytes, int timeoutMs);

  int fd_;
  bool afterCr_ = false;
  bool ended_ = false;
  bool lineEndOwed_ = false;        // the last one-key answer may be followed by its line end
  std::string pending_;             // read, not yet taken
};

// A console on a terminal device (a door run's local screen): nullptr when the
// device cannot be opened. Keys that wait on it already are dropped.
std::unique_ptr<Console> MakeDeviceConsole(const std::string& devicePath);

}  // namespace kestal
