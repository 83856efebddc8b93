#include "screen/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace kestal {
namespace {

TEST(RendererTest, PcColoursBecomeAnsiColoursInPcOrder) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x10, "\x1b[0;30;44m"},    // black on blue
      {0x21, "\x1b[0;34;42m"},    // blue on green
      {0x36, "\x1b[0;33;46m"},    // brown on cyan
      {0x45, "\x1b[0;35;41m"},    // magenta on red
      {0x53, "\x1b[0;36;45m"},    // cyan on magenta
      {0x64, "\x1b[0;31;43m"},    // red on brown
      {0x72, "\x1b[0;32;47m"},    // green on light grey
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x0F, "\x1b[0;97;40m"},    // white
      {0x09, "\x1b[0;94;40m"},    // light blue
      {0x0C, "\x1b[0;91;40m"},    // light red
      {0x87, "\x1b[0;37;40;5m"},  // blinking
  };
  for (const Case& c : cases) EXPECT_EQ(SgrForAttribute(c.attr), c.sgr) << int(c.attr);
}

TEST(RendererTest, NothingChangedSendsNothing) {
  Screen s;
  s.Locate(3, 7);
  s.Print("same");
  EXPECT_EQ(RenderFrame(&s, s), "");
}

TEST(RendererTest, GoldenSmallChange) {
  Screen shown;
  Screen wanted;
  wanted.SetColours(14, 1);
  wanted.Locate(2, 3);
  wanted.Print("Hi");
  // One move, one colour change, the text; the cursor is already where the
  // model has it after the text.
  EXPECT_EQ(RenderFrame(&shown, wanted), "\x1b[2;3H\x1b[0;93;44mHi");
}

TEST(RendererTest, RedundantMovesAndColoursAreSkipped) {
  Screen shown;
  Screen wanted;
  wanted.Locate(1, 1);
  wanted.Print("ab");
  wanted.Locate(1, 10);
  wanted.Print("c");
  wanted.Locate(2, 1);
  wanted.SetColours(15, 0);
  wanted.Print("d");
  wanted.Locate(20, 5);
  EXPECT_EQ(RenderFrame(&shown, wanted),
            "\x1b[0;37;40mab"            // already at 1,1: no move
            "\x1b[1;10Hc"                // same colours: no SGR
            "\x1b[2;1H\x1b[0;97;40md"    // new colours
            "\x1b[20;5H");               // the cursor goes where the model has it
}

TEST(RendererTest, TheColoursOfThePreviousFrameCarryOver) {
  Screen first;
  Screen second = first;
  second.Print("a");
  Screen third = second;
  third.Print("b");
  int attr = -1;
  EXPECT_EQ(RenderFrame(&first, second, &attr), "\x1b[0;37;40ma");
  EXPECT_EQ(attr, 0x07);
  EXPECT_EQ(RenderFrame(&second, third, &attr), "b");
}

TEST(RendererTest, ShortGapsInOneColourAreWrittenThroughInsteadOfMoved) {
  Screen shown;
  Screen wanted;
  wanted.Print("^ 30 to");
  wanted.Locate(2, 1);
  wanted.Print("a");
  wanted.SetColours(15, 0);
  wanted.Print(" ");
  wanted.Locate(2, 4);
  wanted.Print("b");
  // Row 1: the blanks between the words are the same on both screens, yet
  // cheaper to write than to skip. Row 2: the gap holds another colour.
  EXPECT_EQ(RenderFrame(&shown, wanted),
            "\x1b[0;37;40m^ 30 to"
            "\x1b[2;1Ha\x1b[0;97;40m \x1b[2;4Hb");
}

TEST(RendererTest, TheLastColumnIsFollowedByAMove) {
  // Terminals differ after a write into column 80, so the renderer never relies
  // on where the cursor went.
  Screen shown;
  Screen wanted;
  wanted.Locate(1, 80);
  wanted.Print("AB");
  EXPECT_EQ(RenderFrame(&shown, wanted), "\x1b[1;80H\x1b[0;37;40mA\x1b[2;1HB");
}

TEST(RendererTest, CursorOnlyMoves) {
  Screen shown;
  Screen wanted;
  wanted.Locate(25, 80);
  EXPECT_EQ(RenderFrame(&shown, wanted), "\x1b[25;80H");
}

TEST(RendererTest, CellsShowAsTheirPcGlyphs) {
  Screen shown;
  Screen wanted;
  wanted.Print(std::string("\x01\x7f\x82\xb0\xc9\xcd\xe1\xff", 8));
  EXPECT_EQ(RenderFrame(&shown, wanted),
            "\x1b[0;37;40m"
            "\u263A\u2302\u00E9\u2591\u2554\u2550\u00DF\u00A0");
}

TEST(RendererTest, UnknownShownScreenIsDrawnWhole) {
  Screen wanted;
  wanted.Locate(12, 30);
  wanted.Print("Kestal Version 1.70");
  wanted.Locate(13, 1);
  const std::string frame = RenderFrame(nullptr, wanted);
  // Every row starts with a move, one colour for the whole screen.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_NE(frame.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << r;
  }
  EXPECT_EQ(frame.find("\x1b[0;37;40m"), frame.rfind("\x1b[0;37;40m"));
  EXPECT_NE(frame.find(std::string(29, ' ') + "Kestal Version 1.70" + std::string(32, ' ')), std::string::npos);
  EXPECT_EQ(frame.substr(frame.size() - 7), "\x1b[13;1H");
  // What a full redraw leaves is the wanted screen: the next frame is empty.
  EXPECT_EQ(RenderFrame(&wanted, wanted), "");
}

}  // namespace
}  // namespace kestal
