#pragma once

// Turns the screen model into terminal bytes. A pure function: given the screen
// that the terminal shows now (nothing when that is unknown) and the screen
// wanted, it returns the bytes that make the one into the other: cursor moves
// (CUP), colours (SGR) and the cells' glyphs as UTF-8. Cells that already show
// right are left alone, and a move or colour change that would change nothing is
// not sent. The cursor is left where the wanted screen has it.
//
// Only standard sequences are used, so that any terminal emulator reads the
// screen the same way. The terminal is assumed to be in the state that the last
// frame left it in: its cursor at the shown screen's cursor.

#include <string>

#include "screen/screen.h"

namespace kestal {

// Select Graphic Rendition for a PC attribute: "\x1b[0;<fg>;<bg>[;5]m".
std::string SgrForAttribute(uint8_t attr);

// `shown` null: the terminal's content is unknown, every cell is drawn.
// `terminalAttr`, when given, is the attribute the terminal writes with (-1:
// unknown) and is updated to the one it writes with after the frame.
std::string RenderFrame(const Screen* shown, const Screen& wanted, int* terminalAttr = nullptr);

}  // namespace kestal
