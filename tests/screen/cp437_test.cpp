/*
 * Checks that all 256 codes of code page 437 have a UTF-8 glyph, and that plain text made from
 * such bytes uses those glyphs except for the few control codes it keeps or drops.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kestal {
namespace {

TEST(Cp437, EveryCodeHasAGlyph) {
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(ch));
    ASSERT_FALSE(glyph.empty()) << ch;
    if (ch >= 0x20 && ch < 0x7F) {
      EXPECT_EQ(glyph, std::string(1, char(ch)));
    }
    if (ch > 0 && (ch < 0x20 || ch >= 0x7F)) {
      // A first byte of 0x80 or more means the glyph is not ASCII, so no control code comes out as
      // itself.
      EXPECT_GE(static_cast<uint8_t>(glyph[0]), 0x80) << "code " << ch;
    }
  }
  EXPECT_EQ(Cp437Glyph(0x00), " ");  // NUL cells show blank
  EXPECT_EQ(Cp437Glyph(0x01), "\u263A");
  EXPECT_EQ(Cp437Glyph(0x1B), "\u2190");
  EXPECT_EQ(Cp437Glyph(0x9E), "\u20A7");
  EXPECT_EQ(Cp437Glyph(0xDB), "\u2588");
  EXPECT_EQ(Cp437Glyph(0xFE), "\u25A0");
}

TEST(Cp437, PlainTextKeepsLayoutAndDropsWhatCouldControlATerminal) {
  std::string out;
  // The length is given because the text holds a NUL, and the literal is split there because c
  // would be read as another hex digit.
  AppendCp437AsPlainText(out, std::string("a\tb\x1b[2J\r\a\b\x00" "c\n\x82", 14));
  EXPECT_EQ(out, "a\tb\u2190[2Jc\n\u00E9");
}

TEST(Cp437, PlainTextOfEveryByteIsItsGlyph) {
  std::string all;
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    if (b == 0 || b == '\a' || b == '\b' || b == '\r') continue;
    expected += (b == '\t' || b == '\n') ? std::string(1, static_cast<char>(b)) : std::string(Cp437Glyph(static_cast<uint8_t>(b)));
  }
  std::string out;
  AppendCp437AsPlainText(out, all + all);
  EXPECT_EQ(out, expected + expected);
}

}  // namespace
}  // namespace kestal
