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
// off). Everything else that is not part of a sequence is written with
// Screen::Print (CR, LF, BS and the rest behave as there).

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace kestal {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}

  void Write(std::string_view bytes);

 private:
  Screen& screen_;
  // The state of the parser between writes; defined with the table.
  int state_ = 0;
  std::string params_;
  Screen::CursorState saved_{};
  bool bright_ = false;
  bool blink_ = false;
  int foreground_ = 7;  // ANSI colour index 0..7
  int background_ = 0;
};

}  // namespace kestal
