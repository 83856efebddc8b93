#include "screen/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <string>

namespace kestal {
namespace {

// A row without its trailing blanks, for short expectations.
std::string Row(const Screen& s, int row) {
  std::string text = s.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A door's local screen: text window rows 1 to 23, status rows below.
Screen DoorScreen() {
  Screen s;
  s.SetTextWindow(1, 23);
  return s;
}

Screen Written(std::string_view bytes) {
  Screen s = DoorScreen();
  AnsiInterpreter(s).Write(bytes);
  return s;
}

// What a door writes to its local screen: colours, a More? prompt, the cursor
// mark, a status line placed with save and restore, the scroll control.
const std::string kSample =
    "Checking \x1b[0;1;31mC:\\FILES\x1b[0;37m\r\n"
    "\x1b[0;1;33mMore? \x1b[0;1;31m[\x1b[0;1;33mY/n\x1b[0;1;31m]\x1b[0;1;33m: "
    "\x1b[1;5;37m_\x1b[0;40m\b \b"
    "\x1b[s\x1b[24;1HUser Name\x1b[25;70HTime: 45\x1b[u"
    "\x1b[22;1H\r\nbottom\x1b[?25l\x1b[12;34zend\x1b[2J"
    "after clear\x1b[K\x1b[1;5H\x1b[Kx";

TEST(AnsiInterpreterTest, SequencesTornAtAnyPointGiveTheSameScreen) {
  const Screen whole = Written(kSample);
  for (size_t split = 0; split <= kSample.size(); ++split) {
    Screen s = DoorScreen();
    AnsiInterpreter ansi(s);
    ansi.Write(kSample.substr(0, split));
    ansi.Write(kSample.substr(split));
    ASSERT_TRUE(s == whole) << "split at " << split;
  }
  Screen s = DoorScreen();
  AnsiInterpreter ansi(s);
  for (char c : kSample) ansi.Write(std::string_view(&c, 1));
  EXPECT_TRUE(s == whole) << "byte by byte";
  // The status rows survive the clear of the text window.
  EXPECT_EQ(Row(whole, 24), "User Name");
  EXPECT_EQ(Row(whole, 25), std::string(69, ' ') + "Time: 45");
  EXPECT_EQ(Row(whole, 1), "aftex");  // "r clear" erased from column 5
}

TEST(AnsiInterpreterTest, ColoursAreThePcColours) {
  struct Case {
    const char* sequence;
    uint8_t attr;
  } cases[] = {
      {"\x1b[0;1;31m", 0x0C},  // bright red: ANSI 1 is PC 4
      {"\x1b[0;1;32m", 0x0A},
      {"\x1b[0;1;33m", 0x0E},  // bright yellow: ANSI 3 is PC 6 (brown)
      {"\x1b[0;33m", 0x06},
      {"\x1b[0;1;34m", 0x09},  // ANSI 4 blue is PC 1
      {"\x1b[0;1;36m", 0x0B},  // ANSI 6 cyan is PC 3
      {"\x1b[0;1;37m", 0x0F},
      {"\x1b[0;37m", 0x07},
      {"\x1b[1;5;37m", 0x8F},  // the cursor mark: blinking white
      {"\x1b[1;5;37m\x1b[0;40m", 0x07},
      {"\x1b[32;41m", 0x42},
      {"\x1b[44m", 0x17},
      {"\x1b[1;31m\x1b[22m", 0x04},
      {"\x1b[5;31m\x1b[25m", 0x04},
      {"\x1b[1;35;46m\x1b[m", 0x07},  // no parameter is 0
      {"\x1b[1;35;46m\x1b[39;49m", 0x0F},  // bright stays
      {"\x1b[31;99;1m", 0x0C},  // an unknown one among them is passed over
  };
  for (const Case& c : cases) {
    const Screen s = Written(std::string(c.sequence) + "x");
    EXPECT_EQ(s.At(1, 1).ch, 'x') << c.sequence + 1;
    EXPECT_EQ(s.At(1, 1).attr, c.attr) << c.sequence + 1;
  }
}

TEST(AnsiInterpreterTest, CursorPositionIsInScreenCoordinatesAndClamped) {
  struct Case {
    const char* bytes;
    int row, col;
  } cases[] = {
      {"\x1b[22;1H", 22, 1},   {"\x1b[H", 1, 1},        {"\x1b[;5H", 1, 5},
      {"\x1b[7H", 7, 1},       {"\x1b[0;0f", 1, 1},     {"\x1b[99;200H", 25, 80},
      {"\x1b[99999;3H", 25, 3},                           // a huge number clamps
      {"\x1b[24;10H", 24, 10},                            // below the text window
      {"\x1b[10;10H\x1b[3A", 7, 10}, {"\x1b[10;10H\x1b[A", 9, 10},
      {"\x1b[2;10H\x1b[9A", 1, 10},  {"\x1b[10;10H\x1b[20B", 25, 10},
      {"\x1b[10;10H\x1b[5C", 10, 15}, {"\x1b[10;78H\x1b[5C", 10, 80},
      {"\x1b[10;10H\x1b[4D", 10, 6},  {"\x1b[10;3H\x1b[9D", 10, 1},
  };
  for (const Case& c : cases) {
    const Screen s = Written(c.bytes);
    EXPECT_EQ(s.CursorRow(), c.row) << c.bytes + 1;
    EXPECT_EQ(s.CursorCol(), c.col) << c.bytes + 1;
  }
}

TEST(AnsiInterpreterTest, PrintingStillKeepsToTheTextWindow) {
  // The scroll control: the 23rd row is the last of the window, so a line end
  // there scrolls rows 1 to 23 and leaves the status rows alone.
  Screen s = Written("top\x1b[24;1Hstatus\x1b[23;1Hlast\r\nnew");
  EXPECT_EQ(Row(s, 1), "");
  EXPECT_EQ(Row(s, 22), "last");
  EXPECT_EQ(Row(s, 23), "new");
  EXPECT_EQ(Row(s, 24), "status");
}

TEST(AnsiInterpreterTest, SaveAndRestoreTheCursor) {
  Screen s = Written("abc\x1b[s\x1b[25;1Hstatus\x1b[udef");
  EXPECT_EQ(Row(s, 1), "abcdef");
  EXPECT_EQ(Row(s, 25), "status");
  // A full row leaves its wrap pending; restoring keeps that, so the next
  // character still starts the next row.
  s = Written(std::string(80, 'a') + "\x1b[s\x1b[24;1Hx\x1b[ub");
  EXPECT_EQ(Row(s, 2), "b");
  // A restore without a save goes home.
  s = Written("\x1b[5;5H\x1b[uz");
  EXPECT_EQ(s.At(1, 1).ch, 'z');
}

TEST(AnsiInterpreterTest, ClearAndEraseInTheCurrentColours) {
  Screen s = Written("\x1b[24;1Hkeep\x1b[3;1Hgone\x1b[0;44m\x1b[2J");
  EXPECT_EQ(Row(s, 3), "");
  EXPECT_EQ(s.At(3, 1).attr, 0x17);
  EXPECT_EQ(Row(s, 24), "keep");  // outside the window
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  // Only 2J clears.
  s = Written("text\x1b[J\x1b[1J");
  EXPECT_EQ(Row(s, 1), "text");

  s = Written("abcdef\x1b[1;3H\x1b[0;41m\x1b[K");
  EXPECT_EQ(Row(s, 1), "ab");
  EXPECT_EQ(s.At(1, 3).attr, 0x47);
  EXPECT_EQ(s.At(1, 80).attr, 0x47);
  EXPECT_EQ(s.At(1, 2).attr, 0x07);
  EXPECT_EQ(s.CursorCol(), 3);
  EXPECT_EQ(s.CursorRow(), 1);
}

TEST(AnsiInterpreterTest, UnknownSequencesAreSwallowedWhole) {
  struct Case {
    const char* bytes;
    const char* row1;
  } cases[] = {
      {"a\x1b[?25lb", "ab"},            // private marker
      {"a\x1b[?2Jb", "ab"},             // private: not a clear
      {"a\x1b[1;2;3zb", "ab"},          // unknown final
      {"a\x1b[1 qb", "ab"},             // intermediate
      {"a\x1b[38:5:1mb", "ab"},         // sub-parameters
      {"a\x1b[1;2?3Hb", "ab"},          // a marker in the middle
      {"a\x1b(Bb", "ab"},               // charset selection
      {"a\x1b" "7b", "ab"},             // other escapes
      {"a\x1b\x1b[Cb", "a b"},          // ESC ESC: the second one counts
      {"a\x1b[12\x18" "b", "ab"},       // CAN cancels
      {"a\x1b[12\x1a" "b", "ab"},       // SUB cancels
      {"a\x1b[1\x01" "Cb", "a b"},     // other controls are dropped
      {"a\x1b[1\xb0", "a\xb0"},         // a high byte ends it and is printed
      {"a\x1b\xb1", "a\xb1"},
      {"a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mb", "ab"},
      {"ab\x1b[\b\bCc", "ac"},         // BS inside a sequence acts
  };
  for (const Case& c : cases) {
    const Screen s = Written(c.bytes);
    EXPECT_EQ(Row(s, 1), c.row1) << c.bytes;
  }
  // Whatever followed, the attribute of plain text is unchanged.
  EXPECT_EQ(Written("\x1b[?1;31mx").At(1, 1).attr, 0x07);
}

}  // namespace
}  // namespace kestal
