/*
 * Checks the 25 by 80 character screen through its public calls: colours, cursor movement,
 * wrapping, scrolling, the text window and control bytes. Each test builds its own Screen, so none
 * depends on another, and reads results back as cells, row text or cursor position, all counted
 * from 1. Several tests turn on one rule: a character put in column 80 leaves the cursor there
 * with the wrap pending, and the next character, not a line end, carries it out.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kestal {
namespace {

// A row without its trailing blanks, for short expectations.
std::string Row(const Screen& s, int row) {
  std::string text = s.RowText(row);
  // On an all-blank row the search gives npos, and npos + 1 is 0, so the whole text is erased and
  // the result is "".
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(ScreenTest, StartsBlankLightGreyOnBlackWithTheCursorHome) {
  Screen s;
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(s.WindowTop(), 1);
  EXPECT_EQ(s.WindowBottom(), 25);
}

TEST(ScreenTest, ColoursMakeThePcAttribute) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {7, 0, 0x07}, {14, 1, 0x1E}, {15, 4, 0x4F},
      {17, 4, 0xC1},  // 16 and up blink
      {0, 0, 0x00},  {3, 7, 0x73},
  };
  for (const Case& c : cases) {
    // A new screen for each case puts the "x" at row 1, column 1, where the cell is then read.
    Screen s;
    // The background sits in the high four bits and the foreground in the low four: 14 on 1 is
    // 0x10 + 0x0E = 0x1E. For 17 on 4 the blink bit joins in: 0x80 + 0x40 + 0x01 = 0xC1.
    s.SetColours(c.fg, c.bg);
    EXPECT_EQ(s.Attribute(), c.attr) << c.fg << "," << c.bg;
    s.Print("x");
    EXPECT_EQ(s.At(1, 1).attr, c.attr);
  }
}

TEST(ScreenTest, AFullLineFollowedByALineEndTakesOneRow) {
  Screen s;
  s.Print(std::string(80, 'a'));
  EXPECT_EQ(s.CursorRow(), 1);
  // Eighty characters fill the row, yet the cursor waits in column 80. Had it moved on at once,
  // the line end below would leave an empty row behind.
  EXPECT_EQ(s.CursorCol(), 80);
  s.NewLine();
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 1);
  s.Print(std::string(80, 'b') + "\r\n" + "c");
  EXPECT_EQ(Row(s, 2), std::string(80, 'b'));
  EXPECT_EQ(Row(s, 3), "c");
}

TEST(ScreenTest, TheEightyFirstCharacterWrapsOntoTheNextRow) {
  Screen s;
  s.Locate(5, 78);
  // 1, 2 and 3 fill columns 78 to 80; 4 triggers the wrap, so 4 and 5 land in columns 1 and 2 of
  // row 6 and the cursor ends in column 3.
  s.Print("12345");
  EXPECT_EQ(Row(s, 5).substr(77), "123");
  EXPECT_EQ(Row(s, 6), "45");
  EXPECT_EQ(s.CursorRow(), 6);
  EXPECT_EQ(s.CursorCol(), 3);
}

TEST(ScreenTest, PrintingScrollsOnlyTheTextWindow) {
  Screen s;
  s.Locate(12, 30);
  s.Print("banner");
  s.SetTextWindow(1, 8);
  // Setting a window moves the cursor to its top row; it was on row 12 after the banner.
  EXPECT_EQ(s.CursorRow(), 1);
  s.SetColours(14, 1);
  for (int i = 1; i <= 9; ++i) {
    s.Print("line " + std::to_string(i));
    s.NewLine();
  }
  // Nine line ends in eight rows: two scrolls.
  EXPECT_EQ(Row(s, 1), "line 3");
  EXPECT_EQ(Row(s, 7), "line 9");
  EXPECT_EQ(Row(s, 8), "");
  EXPECT_EQ(s.At(8, 1).attr, 0x1E);  // the freed row takes the current colours
  EXPECT_EQ(s.CursorRow(), 8);
  EXPECT_EQ(Row(s, 9), "");
  EXPECT_EQ(Row(s, 12).substr(29), "banner");
}

TEST(ScreenTest, WrappingAtTheWindowBottomScrollsTheWindow) {
  Screen s;
  s.SetTextWindow(3, 4);
  s.Locate(4, 80);
  // The x fills the last cell of the window. The y needs a new row, so rows 3 and 4 scroll, x
  // moves up to row 3 and y starts row 4.
  s.Print("xy");
  EXPECT_EQ(s.At(3, 80).ch, 'x');
  EXPECT_EQ(Row(s, 4), "y");
  EXPECT_EQ(s.CursorRow(), 4);
}

TEST(ScreenTest, ClearWindowFillsOnlyTheWindowAndHomesTheCursor) {
  Screen s;
  // Text in every row shows afterwards which rows the clear reached.
  for (int r = 1; r <= 25; ++r) {
    s.Locate(r, 1);
    s.Print("row");
  }
  s.SetTextWindow(3, 5);
  s.SetColours(2, 1);
  s.Locate(5, 40);
  s.ClearWindow();
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(Row(s, 2), "row");
  EXPECT_EQ(Row(s, 3), "");
  EXPECT_EQ(Row(s, 5), "");
  EXPECT_EQ(Row(s, 6), "row");
  // Cleared cells take the current colours, 2 on 1, which is 0x12. Row 6 lies below the window and
  // keeps 0x07.
  EXPECT_EQ(s.At(4, 80), (Cell{' ', 0x12}));
  EXPECT_EQ(s.At(6, 80), (Cell{' ', 0x07}));
}

TEST(ScreenTest, ScrollUpOfTheTextRowsKeepsTheStatusRows) {
  Screen s;
  for (int r = 1; r <= 25; ++r) {
    s.Locate(r, 1);
    s.Print("r" + std::to_string(r));
  }
  // The third argument is the attribute given to the freed row, here row 23, whatever the current
  // colours are.
  s.ScrollUp(1, 23, 0x00);
  EXPECT_EQ(Row(s, 1), "r2");
  EXPECT_EQ(Row(s, 22), "r23");
  EXPECT_EQ(Row(s, 23), "");
  EXPECT_EQ(s.At(23, 1).attr, 0x00);
  EXPECT_EQ(Row(s, 24), "r24");
  EXPECT_EQ(Row(s, 25), "r25");
}

TEST(ScreenTest, LocateClampsIntoTheScreen) {
  struct Case {
    int row, col, wantRow, wantCol;
  } cases[] = {{0, 0, 1, 1}, {-5, 40, 1, 40}, {30, 99, 25, 80}, {25, 80, 25, 80}, {12, 30, 12, 30}};
  for (const Case& c : cases) {
    Screen s;
    // Row and column are limited separately: -5,40 becomes 1,40, with the valid column untouched.
    s.Locate(c.row, c.col);
    EXPECT_EQ(s.CursorRow(), c.wantRow) << c.row << "," << c.col;
    EXPECT_EQ(s.CursorCol(), c.wantCol) << c.row << "," << c.col;
  }
}

TEST(ScreenTest, ControlCharacters) {
  Screen s;
  s.Print("abc\rX");
  EXPECT_EQ(Row(s, 1), "Xbc");
  // The cursor is in column 2 after the X. The first backspace reaches column 1, the second has no
  // effect, Y overwrites the X, and the bell leaves the cursor in column 2.
  s.Print("\b\bY\a");
  EXPECT_EQ(Row(s, 1), "Ybc");
  EXPECT_EQ(s.CursorCol(), 2);
  s.Locate(1, 1);
  s.Print("\b");  // nothing left of column 1
  EXPECT_EQ(s.CursorCol(), 1);
  // After the a the cursor is in column 2, and the tab takes it to the next stop, column 9.
  s.Print("a\tb");
  EXPECT_EQ(s.At(1, 9).ch, 'b');
  s.Locate(2, 1);
  s.Print("\x01\x1b\x7f");  // other control codes are glyphs
  EXPECT_EQ(s.RowText(2).substr(0, 3), "\x01\x1b\x7f");
}

TEST(ScreenTest, BackspaceOnAPendingWrapStaysInTheLastColumn) {
  Screen s;
  s.Locate(1, 79);
  // The b fills column 80 with the wrap pending. Each backspace here only cancels that wrap, so
  // the blank overwrites the b and the later c goes into the same cell.
  s.Print("ab\b \b");
  EXPECT_EQ(s.At(1, 80).ch, ' ');
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 80);
  s.Print("c");
  EXPECT_EQ(s.At(1, 80).ch, 'c');
}

TEST(ScreenTest, BelowTheWindowLineEndsDoNotScroll) {
  Screen s;
  s.SetTextWindow(1, 23);
  s.Locate(1, 1);
  s.Print("top");
  s.Locate(25, 1);
  // Row 25 is outside the window and is the last row, so the cursor has nowhere to go and nothing
  // moves. From row 24 it can still step down to 25.
  s.NewLine();
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(Row(s, 1), "top");
  s.Locate(24, 1);
  s.NewLine();
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(ScreenTest, SavedCursorComesBackWithItsPendingWrap) {
  Screen s;
  s.Print(std::string(80, 'a'));
  const Screen::CursorState saved = s.SaveCursor();
  s.Locate(10, 10);
  s.Print("elsewhere");
  s.RestoreCursor(saved);
  s.NewLine();
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 1);
}

TEST(ScreenTest, WindowBoundsAreClampedAndOrdered) {
  Screen s;
  // The bottom 0 is raised to 1 and the pair is then put in order, giving 1 to 8.
  s.SetTextWindow(8, 0);
  EXPECT_EQ(s.WindowTop(), 1);
  EXPECT_EQ(s.WindowBottom(), 8);
  s.SetTextWindow(24, 40);
  EXPECT_EQ(s.WindowTop(), 24);
  EXPECT_EQ(s.WindowBottom(), 25);
  EXPECT_EQ(s.CursorRow(), 24);
}

// Text printed in one piece and byte by byte ends up the same, wherever it
// starts and whatever control bytes and wraps it holds.
TEST(ScreenTest, WholeTextAndSingleBytesGiveTheSameScreen) {
  // A fixed seed gives the same texts in each run, so a failing round number can be repeated.
  std::mt19937 rng(3);
  // The NUL is added as a string of its own, because inside the literal it would end the text
  // early.
  const std::string bytes = std::string("ABC xyz\xB0\xDB") + "\r\n\b\a\t" + std::string(1, '\0') + "\x1b";
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 250, ' ');
    for (char& c : text) c = bytes[rng() % bytes.size()];
    Screen whole;
    Screen single;
    for (Screen* screen : {&whole, &single}) {
      screen->SetTextWindow(3, 10);
      screen->SetColours(static_cast<int>(round % 16), 1);
      // Starting rows run from 3 to 14 while the window ends at 10, so rounds begin both inside
      // and below it; columns run from 1 to 80.
      screen->Locate(3 + round % 12, 1 + round % 80);
    }
    whole.Print(text);
    for (char c : text) single.Print(std::string_view(&c, 1));
    ASSERT_TRUE(whole == single) << "round " << round;
    ASSERT_EQ(whole.CursorRow(), single.CursorRow());
    ASSERT_EQ(whole.CursorCol(), single.CursorCol());
  }
}

}  // namespace
}  // namespace kestal
