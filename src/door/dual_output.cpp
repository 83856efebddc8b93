#include "door/dual_output.h"

#include <algorithm>

#include "door/carrier.h"
#include "door/key_input.h"
#include "door/status_line.h"
#include "screen/bios_screen.h"

namespace kestal {

namespace {

constexpr int kPageLines = 23;  // line ends between two "More?" prompts
constexpr int kTextRows = 23;   // the local text area, above the status line

constexpr std::string_view kMorePromptAnsi =
    "\x1b[0;1;33mMore? \x1b[0;1;31m[\x1b[0;1;33mY/n\x1b[0;1;31m]\x1b[0;1;33m: ";
constexpr std::string_view kMorePromptPlain = "More? [Y/n]: ";
constexpr int kMorePromptErase = 14;  // one more than the prompt's 13 columns

// The local cursor to the bottom row but one, after the text area has scrolled:
// the line end printed next brings it to the last row of the text area.
constexpr std::string_view kToScrollRow = "\x1b[22;1H";
// A blinking underscore under the cursor, the cursor left on it.
constexpr std::string_view kCursorMark = "\x1b[1;5;37m_\x1b[0;40m\b";

// The columns that `text` moves the caller's cursor on along its line: colour
// and control sequences take none, CR goes back to the start, BS one left.
void CountColumns(DoorState& state, std::string_view text) {
  int columns = state.lineColumns;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == kEscape && i + 1 < text.size() && text[i + 1] == '[') {
      for (i += 2; i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E); ++i) {
      }
    } else if (c == kEnter) {
      columns = 0;
    } else if (c == kBackspace) {
      columns = std::max(columns - 1, 0);
    } else if (c >= 32) {
      columns = std::min(columns + 1, 30000);
    }
  }
  state.lineColumns = static_cast<int16_t>(columns);
}

// The rows of the caller's screen that the line now ending takes: a line
// longer than the screen is wide wraps onto more.
int RowsOfLine(const DoorState& state) {
  return state.lineColumns > Screen::kCols ? (state.lineColumns + Screen::kCols - 1) / Screen::kCols : 1;
}

std::string Repeated(std::string_view piece, int count) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

}  // namespace

bool AnsiEnabled(const DoorState& state) { return state.graphics == "1"; }

void TransmitText(DoorContext& door, std::string_view text) {
  if (text.empty()) return;
  if (!door.driver.Transmit(door.state.portNumber, text)) CheckCarrier(door);
}

void DoorPrint(DoorContext& door, std::string_view text) {
  if (text.empty()) return;
  CountColumns(door.state, text);
  TransmitText(door, text);
  if (!door.state.screenOff) door.driver.WriteLocal(text);
}

void DoorPrintAnsi(DoorContext& door, std::string_view text) {
  if (AnsiEnabled(door.state)) DoorPrint(door, text);
}

std::string_view MorePrompt(const DoorState& state) {
  return AnsiEnabled(state) ? kMorePromptAnsi : kMorePromptPlain;
}

void MoreCheck(DoorContext& door) {
  RefreshTimeLeft(door);
  DoorState& state = door.state;
  if (state.chatActive) return;
  // Rows are counted as the caller's screen shows them.
  state.pageCount = static_cast<int16_t>(state.pageCount + RowsOfLine(state));
  if (state.pageCount < kPageLines) return;
  state.pageCount = 0;
  DoorPrint(door, MorePrompt(state));
  // A chat or a shell at the prompt shows the prompt again after it.
  struct AtPrompt {
    DoorContext& door;
    bool before;
    ~AtPrompt() { door.atMorePrompt = before; }
  } atPrompt{door, door.atMorePrompt};
  door.atMorePrompt = true;
  MarkCursor(door);
  for (;;) {
    const int key = DoorGetOneKey(door);
    if (key == 'Y' || key == 'y' || key == kEnter) {
      UnmarkCursor(door);
      DoorBackspace(door, kMorePromptErase);
      return;
    }
    // No stage stops its listing on N: the output goes on after either answer.
    if (key == 'N' || key == 'n') {
      DoorBackspace(door, kMorePromptErase);
      UnmarkCursor(door);
      return;
    }
  }
}

std::string DoorLineEnd(DoorContext& door) {
  MoreCheck(door);
  DoorState& state = door.state;
  state.lineColumns = 0;
  if (state.scrollCount < kTextRows) ++state.scrollCount;
  if (state.scrollCount == kTextRows) {
    ScrollTextArea(door.console().screen());
    door.driver.WriteLocal(kToScrollRow);
  }
  // A long stage between two waits still shows the caller how far it got.
  if (!door.driver.FlushIfStale(state.portNumber)) CheckCarrier(door);
  return "\r\n";
}

void DoorNewLines(DoorContext& door, int count) {
  for (int i = 0; i < count; ++i) DoorPrint(door, DoorLineEnd(door));
}

void DoorClearScreen(DoorContext& door) {
  RefreshTimeLeft(door);
  DoorState& state = door.state;
  state.pageCount = 0;
  state.scrollCount = 0;
  state.lineColumns = 0;
  // The screen so far goes out before it is cleared.
  if (!door.driver.Flush(state.portNumber)) CheckCarrier(door);
  TransmitText(door, AnsiEnabled(state) ? ansi::kClearScreen : std::string_view("\f"));
  Console& console = door.console();
  console.SetTextWindow(1, kTextRows);
  console.ClearWindow();
  DrawStatusLine(door);
}

void DoorBackspace(DoorContext& door, int count) {
  if (count <= 0) return;
  door.state.lineColumns = static_cast<int16_t>(std::max(door.state.lineColumns - count, 0));
  TransmitText(door, Repeated("\b \b", count));
  // The blank first covers the cursor mark, then the character goes.
  if (!door.state.screenOff) door.driver.WriteLocal(Repeated(" \b\b \b", count));
}

void DoorEcho(DoorContext& door, uint8_t ch) {
  const char c = static_cast<char>(ch);
  CountColumns(door.state, std::string_view(&c, 1));
  if (!door.state.screenOff) door.driver.WriteLocal(std::string_view(&c, 1));
  TransmitText(door, std::string_view(&c, 1));
}

void MarkCursor(DoorContext& door) {
  if (!door.state.screenOff) door.driver.WriteLocal(kCursorMark);
}

void UnmarkCursor(DoorContext& door) {
  RefreshTimeLeft(door);
  door.driver.WriteLocal(" ");
}

void SaveCursorBoth(DoorContext& door) {
  if (!AnsiEnabled(door.state)) return;
  door.driver.WriteLocal(ansi::kSaveCursor);
  TransmitText(door, ansi::kSaveCursor);
}

void RestoreCursorBoth(DoorContext& door) {
  if (!AnsiEnabled(door.state)) return;
  door.driver.WriteLocal(ansi::kRestoreCursor);
  TransmitText(door, ansi::kRestoreCursor);
}

}  // namespace kestal
