#pragma once

// The local console: one screen model, one output (a terminal renderer, a plain
// transcript, or memory only in tests) and one keyboard, chosen once at start-up.
//
// Transcript rules (standard output not a terminal): each line of text as it is
// printed goes out up to its line end, CP437 as UTF-8, no escape sequences. Text
// placed by moving the cursor first (PlaceText) is screen decoration and left out;
// text printed after Locate is in. Lines typed with ReadLine are echoed into it.
// Every clear screen starts on a fresh line, and so does what follows the run.
// The answer taken by a one-key question is written on its own line ("> R").
// The transcript is flushed before every wait for input.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/environment.h"
#include "screen/screen.h"

namespace kestal {

// A key as the PC keyboard delivers it: a character, or ch 0 and a scan code for
// extended keys (F5 3Fh, F8 42h, F9 43h, F10 44h, Alt-F1 68h).
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool IsExtended() const { return ch == 0; }
  bool operator==(const Key&) const = default;
};

// The character codes of the keys that have a meaning of their own.
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kDelete = 127;

// A set of the console's colours, as PC colour numbers: the text's foreground
// and background, and the border (which a terminal does not have).
struct Colours {
  int foreground = 7;
  int background = 0;
  int border = 0;
};

// Where the console's output goes. The terminal renderer draws the screen model;
// the transcript writes the text events; tests keep memory only.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  virtual void Text(std::string_view /*cp437*/) {}
  virtual void LineEnd() {}
  // The text window was cleared.
  virtual void Cleared() {}
  // The answer a one-key question took, as the log shows it.
  virtual void Answer(std::string_view /*cp437*/) {}
  virtual void Beep() {}
  // urgent: draw now (before a wait, a pause, at the end); else at most ~30 per second.
  virtual void Refresh(const class Screen& /*screen*/, bool /*urgent*/) {}
  // Around an outside program that writes to the terminal itself.
  virtual void Suspend() {}
  virtual void Resume() {}
  // After Suspend: the rows of `screen` (trailing empty rows dropped) on the
  // normal screen, as the words an outside program should start below.
  virtual void ShowRows(const class Screen& /*screen*/) {}
  // Last output of the run: leaves the alternate screen and prints the rows of
  // the last screen (trailing empty rows dropped) and then `notes`.
  virtual void Finish(const class Screen& /*screen*/, const std::vector<std::string>& /*notes*/) {}
  // False for an output that never shows the screen (a transcript): the
  // console then keeps no screen model, which nothing would ever show.
  virtual bool ShowsScreen() const { return true; }
};

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // A pending key without waiting; nothing from a pipe.
  virtual std::optional<Key> Poll() = 0;
  // Waits for a key; nullopt when input has ended. CR LF and a lone LF arrive as
  // one CR.
  virtual std::optional<Key> Wait() = 0;
  // The descriptor that has input when a key may be pending, for a wait on
  // several sources at once; -1 when there is none (or input has ended). Keys
  // already read ahead are not seen there: Poll first.
  virtual int Fd() const { return -1; }
  // Waits for the answer to a one-key question. A source that delivers lines
  // (a pipe) takes a line end that directly follows the key as part of the
  // answer, so that one answer a line works.
  virtual std::optional<Key> WaitOneKey() { return Wait(); }
};

class Console {
 public:
  Console(std::unique_ptr<ConsoleOutput> output, std::unique_ptr<KeySource> keys);
  ~Console();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  // False when no output shows the screen: screen() is then not kept up to
  // date, and a writer of its own may leave it alone too.
  bool ShowsScreen() const { return modelled_; }

  void Print(std::string_view text);
  void NewLine();
  void PrintLine(std::string_view text) {
    Print(text);
    NewLine();
  }
  // A line that the screen shows as `shown` (cut to fit it) and the
  // transcript keeps whole as `text`.
  void PrintLine(std::string_view text, std::string_view shown);
  void ClearWindow();
  void Locate(int row, int col);
  // Screen decoration: text at a place, left out of the transcript. The cursor
  // stays where it was.
  void PlaceText(int row, int col, std::string_view text);
  void SetColours(int foreground, int background);
  void SetTextWindow(int top, int bottom);
  void Beep();
  // After a writer of its own (an ANSI interpreter) has changed screen(): the
  // output shows it in its own time, as after Print.
  void Changed();

  std::optional<Key> PollKey();
  // The answer to a one-key question; nullopt: input ended.
  std::optional<Key> WaitKey();
  // See KeySource::Fd.
  int KeyFd() const;
  // Shows the answer a question took (the transcript only).
  void ShowAnswer(std::string_view answer);
  // A whole line typed at the cursor, echoed, with BS editing; nullopt: input ended.
  std::optional<std::string> ReadLine();

  // Around an outside program. `showRows`: the screen's rows are left on the
  // normal screen for the program to start below (the sysop's shell).
  void Suspend(bool showRows = false);
  void Resume();
  void Flush();
  // A line for the normal screen after the run (a failure the sysop must see).
  void AddNote(std::string note) { notes_.push_back(std::move(note)); }
  const std::vector<std::string>& Notes() const { return notes_; }
  // What is shown after the run in place of the bare notes (a summary that
  // holds them).
  void SetClosingLines(std::vector<std::string> lines) { closingLines_ = std::move(lines); }
  void Finish();

 private:
  Screen screen_;
  std::unique_ptr<ConsoleOutput> output_;
  std::unique_ptr<KeySource> keys_;
  bool modelled_;  // the output shows the screen: screen_ is kept up to date
  std::vector<std::string> notes_;
  std::optional<std::vector<std::string>> closingLines_;
  bool finished_ = false;
};

// The console of a local run on this process's standard input and output: the
// terminal renderer with raw keys when standard output is a terminal, else the
// transcript with keys read from standard input as bytes.
std::unique_ptr<Console> MakeLocalConsole(const Environment& env);

// A console kept in memory with scripted keys, for tests. An empty script means
// input has ended. As with a pipe, PollKey finds nothing: scripted keys go only
// to the waits.
std::unique_ptr<Console> MakeMemoryConsole(std::vector<Key> keys = {});

// The console of a door run whose local screen is not shown anywhere: no keys,
// and no screen model kept.
std::unique_ptr<Console> MakeUnshownConsole();

}  // namespace kestal
