#pragma once

// The PC code page 437 as Unicode: what each of the 256 byte values looks like
// on a PC text screen, and text in the code page turned into UTF-8 for a Linux
// terminal or a transcript.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestal {

// The glyph that the PC shows for a screen cell holding `ch`, as UTF-8. Control
// codes are their PC pictures (1 is a smiling face); 0 is a blank.
std::string_view Cp437Glyph(uint8_t ch);

// Appends `text` as UTF-8, every byte as its screen glyph.
void AppendCp437AsUtf8(std::string& out, std::string_view text);

// Appends `text` as a line of plain text for a transcript: tab stays a tab, LF
// becomes "\n", NUL, BEL, BS and CR are dropped, every other byte is its glyph,
// so that no escape sequence can come out.
void AppendCp437AsPlainText(std::string& out, std::string_view text);

}  // namespace kestal
