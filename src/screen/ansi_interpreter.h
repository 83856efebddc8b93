#pragma once

// The ANSI-interpreting screen writer of a door run's local screen: bytes in,
// operations on the screen model out. A table-driven state machine: bytes may
// arrive in any chunking (a sequence torn across writes completes on the next),
// final bytes dispatch through a table, and sequences it does not know are
// swallowed whole and ignored.
//
// Understood: ESC[s and ESC[u (save and restore the cursor), ESC[r;cH and
// ESC[r;cf (cursor position, 1-based, missing parameters 1), cursor up, down,
// forward and back (A, B, C, D), ESC[2J (clear the text window), ESC[K (erase to
// the end of the row), and ESC[...m with the PC colours (30-37 and 40-47 mapped
// to the PC palette, 1 bright, 5 blink, 0 reset to light grey on black, 22/25
// off, 39/49 the default colours). Everything else that is not part of a
// sequence is written with Screen::Print (CR, LF, BS and the rest behave as
// there).
//
// Cursor movement works in screen coordinates (rows 1..25), so a writer may
// place text on the status rows below the text window; printing and scrolling
// still keep to the window as Screen::Print does. Inside a sequence, CR, LF,
// BS, TAB and BEL act as they stand, other control codes are dropped, CAN and
// SUB cancel the sequence, ESC starts a new one, and a byte above 127 cancels it
// and is printed.

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/screen.h"

namespace kestal {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}

  void Write(std::string_view bytes);

  enum class State : uint8_t { kGround, kEscape, kCsiParam, kCsiIgnore };

 private:
  static constexpr int kMaxParams = 16;
  struct Handler;
  static const Handler kCsiTable[];

  void Dispatch(uint8_t final);
  // Parameter `index`, or `fallback` when it is missing or 0.
  int Param(int index, int fallback) const;
  void ApplyColours();

  void CursorUp();
  void CursorDown();
  void CursorForward();
  void CursorBack();
  void CursorPosition();
  void EraseDisplay();
  void EraseLine();
  void SelectGraphics();
  void SaveCursor();
  void RestoreCursor();

  Screen& screen_;
  State state_ = State::kGround;
  std::array<int, kMaxParams> params_{};
  int paramCount_ = 0;     // parameters begun so far (a ';' begins the next)
  bool privateMarker_ = false;  // '<', '=', '>' or '?' at the start: not ours
  Screen::CursorState saved_{};
  bool bright_ = false;
  bool blink_ = false;
  int foreground_ = 7;  // ANSI colour index 0..7
  int background_ = 0;
};

}  // namespace kestal
