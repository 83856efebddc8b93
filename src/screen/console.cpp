#include "screen/console.h"

#include <deque>

#include "screen/line_editor.h"

namespace kestal {

namespace {

// Keys from a script, for tests and for a run without a local keyboard. Like a
// pipe, the abort check sees nothing pending: scripted answers are only taken
// by the waits they are meant for.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::vector<Key> keys) : keys_(keys.begin(), keys.end()) {}
  std::optional<Key> Poll() override { return std::nullopt; }
  std::optional<Key> Wait() override {
    if (keys_.empty()) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  std::deque<Key> keys_;
};

}  // namespace

Console::Console(std::unique_ptr<ConsoleOutput> output, std::unique_ptr<KeySource> keys)
    : output_(std::move(output)), keys_(std::move(keys)), modelled_(output_->ShowsScreen()) {}

Console::~Console() {
  try {
    Finish();
  } catch (...) {
    // A destructor must not throw; the output is best effort at this point.
  }
}

void Console::Print(std::string_view text) {
  if (modelled_) screen_.Print(text);
  output_->Text(text);
  output_->Refresh(screen_, false);
}

void Console::NewLine() {
  if (modelled_) screen_.NewLine();
  output_->LineEnd();
  output_->Refresh(screen_, false);
}

void Console::PrintLine(std::string_view text, std::string_view shown) {
  if (modelled_) screen_.Print(shown);
  output_->Text(text);
  NewLine();
}

void Console::ClearWindow() {
  if (modelled_) screen_.ClearWindow();
  output_->Cleared();
  output_->Refresh(screen_, false);
}

void Console::Locate(int row, int col) { screen_.Locate(row, col); }

void Console::PlaceText(int row, int col, std::string_view text) {
  if (!modelled_) return;
  const Screen::CursorState cursor = screen_.SaveCursor();
  screen_.Locate(row, col);
  screen_.Print(text);
  screen_.RestoreCursor(cursor);
  output_->Refresh(screen_, false);
}

void Console::SetColours(int foreground, int background) { screen_.SetColours(foreground, background); }


void Console::SetTextWindow(int top, int bottom) { screen_.SetTextWindow(top, bottom); }

void Console::Beep() { output_->Beep(); }

void Console::Changed() { output_->Refresh(screen_, false); }

int Console::KeyFd() const { return keys_->Fd(); }

std::optional<Key> Console::PollKey() {
  // The abort checks of long loops come here often: a chance to show progress.
  output_->Refresh(screen_, false);
  return keys_->Poll();
}

std::optional<Key> Console::WaitKey() {
  output_->Refresh(screen_, true);
  return keys_->WaitOneKey();
}

void Console::ShowAnswer(std::string_view answer) { output_->Answer(answer); }

std::optional<std::string> Console::ReadLine() {
  LineRules rules;
  rules.highBytes = true;
  LineEditor editor(rules);
  for (;;) {
    output_->Refresh(screen_, true);
    std::optional<Key> key = keys_->Wait();
    if (!key) return std::nullopt;
    switch (editor.Take(*key)) {
      case LineEditor::Step::kEnter:
        // The screen has had the line echoed key by key; the transcript gets
        // it whole, as it finally stands.
        output_->Text(editor.Text());
        NewLine();
        return editor.Text();
      case LineEditor::Step::kErase:
        if (screen_.CursorCol() == 1 && screen_.CursorRow() > 1) {
          // The character went onto the row above when the line wrapped.
          const int row = screen_.CursorRow() - 1;
          screen_.Locate(row, Screen::kCols);
          screen_.Print(" ");
          screen_.Locate(row, Screen::kCols);
        } else {
          screen_.Print("\b \b");
        }
        break;
      case LineEditor::Step::kEcho: {
        const char shown = editor.Shown();
        screen_.Print(std::string_view(&shown, 1));
        break;
      }
      default:
        break;
    }
  }
}

void Console::Suspend(bool showRows) {
  output_->Refresh(screen_, true);
  output_->Suspend();
  if (showRows) output_->ShowRows(screen_);
}

void Console::Resume() {
  output_->Resume();
  output_->Refresh(screen_, true);
}

void Console::Flush() { output_->Refresh(screen_, true); }

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  output_->Finish(screen_, closingLines_ ? *closingLines_ : notes_);
}

std::unique_ptr<Console> MakeMemoryConsole(std::vector<Key> keys) {
  return std::make_unique<Console>(std::make_unique<ConsoleOutput>(),
                                   std::make_unique<ScriptedKeys>(std::move(keys)));
}

std::unique_ptr<Console> MakeUnshownConsole() {
  class Unshown : public ConsoleOutput {
   public:
    bool ShowsScreen() const override { return false; }
  };
  return std::make_unique<Console>(std::make_unique<Unshown>(), std::make_unique<ScriptedKeys>(std::vector<Key>{}));
}

}  // namespace kestal
