#pragma once

#include "screen/screen.h"

namespace kestal {

// Scrolls rows 1 to 23 up one line; the freed line gets attribute 0, and rows 24
// and 25 (a door run's status line) stay.
inline void ScrollTextArea(Screen& screen) { screen.ScrollUp(1, 23, 0); }

}  // namespace kestal
