/*
 * Tests the two status rows below the text window and the time account behind them. Some cases
 * check the pure functions that build the rows, which must come out at exactly 80 columns; the
 * rest run a door against a simulated clock. The time left is recomputed at line ends, during
 * waits for a key and when the status line is redrawn, but the warning and the exit for lack of
 * time belong to the redraw, which a clear screen also brings about. Start has to run first in a
 * fixture test unless the test sets up the caller itself.
 */
#include "door/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "door/dual_output.h"
#include "door/key_input.h"
#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

// 64 columns. With 11 for " Time left:", 4 for the number and 1 blank, the row comes to 80.
const std::string kLegend = "  [F5=Dos Shell] [F8=BBS] [F9=Screen] [F10=Chat] [ESC=End Chat] ";

TEST(StatusLineRows, NameRowFieldsAndCuts) {
  struct Case {
    const char* first;
    const char* last;
    const char* baud;
    std::string row;
  };
  // 41 columns between the name field of 28 and the speed field of 11, which together make 80.
  const std::string mid = "   Porchwick" + std::string(29, ' ');
  const Case cases[] = {
      {"JOHN", "DOE", "2400 BAUD", " John Doe" + std::string(19, ' ') + mid + "2400 BAUD  "},
      // 26 characters of name fill the field exactly.
      {"MAXIMILIAN", "ABERCROMBIESMYTH", "     Local", " Maximilian Abercrombiesmyth" + mid + "     Local "},
      // Too long for their fields: cut.
      {"BARTHOLOMEW", "VANDERWATERINGTON", "115200 BAUD", " Bartholomew Vanderwateringt" + mid + "115200 BAU "},
      {"", "", "", std::string(28, ' ') + mid + std::string(11, ' ')},
  };
  for (const Case& c : cases) {
    DoorState state;
    state.userFirstName = c.first;
    state.userLastName = c.last;
    state.baudText = c.baud;
    const std::string row = StatusNameRow(state);
    EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(row, c.row) << c.first;
  }
}

TEST(StatusLineRows, TheNodeStandsAfterTheWordWhereTheDropFileGivesOne) {
  DoorState state;
  state.userFirstName = "JOHN";
  state.userLastName = "DOE";
  state.baudText = "    Telnet";
  state.node = 3;
  EXPECT_EQ(StatusNameRow(state), " John Doe" + std::string(19, ' ') + "   Porchwick   Node 3" + std::string(20, ' ') +
                                      "    Telnet ");
  // The longest node number still fits: the blanks after it shrink from 20 to 16, so the middle
  // part keeps its 41 columns and the speed field does not move.
  state.node = kMaxNode;
  EXPECT_EQ(StatusNameRow(state).substr(28, 41), "   Porchwick   Node 65535" + std::string(16, ' '));
}

TEST(StatusLineRows, TimeFieldAndTimeRow) {
  // The field has four columns. The first is left for a minus sign or a fourth digit, so 45
  // becomes " 45 " and -45 becomes "-45 ". Values beyond -999 or 9999 are held at those limits,
  // which keeps the row at 80.
  const std::pair<int, const char*> cases[] = {
      {45, " 45 "}, {120, " 120"}, {-3, "-3  "}, {0, " 0  "}, {999, " 999"},
      {1000, "1000"}, {32767, "9999"}, {-45, "-45 "}, {-999, "-999"}, {-1000, "-999"},
  };
  for (const auto& [minutes, field] : cases) {
    EXPECT_EQ(TimeField(minutes), field) << minutes;
    const std::string row = StatusTimeRow(minutes);
    EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(row, " Time left:" + std::string(field) + " " + kLegend);
  }
}

TEST(StatusLineRows, MinutesAllowed) {
  EXPECT_EQ(MinutesAllowed("45"), 45);
  EXPECT_EQ(MinutesAllowed("-3"), -3);
  // Fractions are kept, but the whole text must be a number: "45x" counts as 0, not 45.
  EXPECT_EQ(MinutesAllowed("12.5"), 12.5);
  EXPECT_EQ(MinutesAllowed(""), 0);
  EXPECT_EQ(MinutesAllowed("lots"), 0);
  EXPECT_EQ(MinutesAllowed("45x"), 0);
}

class StatusLineTest : public ::testing::Test {
 protected:
  // Draws once, so the time account is running before a test moves the clock.
  void Start(const std::string& minutes, bool ansi = true) {
    f.Caller(ansi, minutes);
    DrawStatusLine(f.door);
  }
  DoorFixture f;
};

TEST_F(StatusLineTest, RowsInTheirColoursAndTheCursorKept) {
  Start("45");
  DoorPrint(f.door, "text");
  DrawStatusLine(f.door);
  // Row() leaves off trailing blanks and RowText() keeps them, hence the different endings of the
  // two expected rows.
  EXPECT_EQ(f.Row(24), " John Doe" + std::string(19, ' ') + "   Porchwick" + std::string(29, ' ') + "2400 BAUD");
  EXPECT_EQ(f.console.screen().RowText(25), " Time left: 45  " + kLegend);
  EXPECT_EQ(f.console.screen().At(24, 1).attr, 0x1E);  // yellow on blue
  EXPECT_EQ(f.console.screen().At(25, 80).attr, 0x1C);  // light red on blue
  EXPECT_EQ(f.console.screen().CursorRow(), 1);
  // Four characters of text put the cursor on column 5, and drawing rows 24 and 25 must return it
  // there.
  EXPECT_EQ(f.console.screen().CursorCol(), 5);
  EXPECT_EQ(f.console.screen().WindowBottom(), 23);
  EXPECT_EQ(f.Sent(), "text");  // nothing of the status line to the caller
}

// A drop file may give any number of minutes; one beyond every count stays
// that large, in both directions, and the door goes on or ends as it says.
TEST_F(StatusLineTest, HugeAllowancesCountAsTheyStand) {
  struct Case {
    const char* minutes;
    bool ends;
    const char* field;  // before the checks
  };
  const Case cases[] = {
      {"1e300", false, " Time left:9999"},
      {"99999999999", false, " Time left:9999"},
      {"-1e300", true, " Time left:-999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    DoorFixture g;
    g.Caller(true, c.minutes);
    g.clock.Advance(60);
    // A refresh updates the field but never ends the door, even far below zero. The redraw below
    // makes that decision.
    EXPECT_EQ(g.Ends([&] { RefreshTimeLeft(g.door); }), false);
    EXPECT_EQ(g.console.screen().RowText(25).substr(0, 15), c.field);
    EXPECT_EQ(g.Ends([&] { DrawStatusLine(g.door); }), c.ends);
  }
}

TEST_F(StatusLineTest, TimeCountsDownAndTheFieldFollowsAtLineEnds) {
  Start("45");
  f.clock.Advance(10 * 60 + 20);
  DoorNewLines(f.door, 1);
  EXPECT_EQ(f.door.state.timeLeft, 35);  // 45 - 10.33, rounded
  EXPECT_EQ(f.console.screen().RowText(25).substr(0, 16), " Time left: 35  ");
}

TEST_F(StatusLineTest, TheDoorsColoursStayAcrossLineEndsAndRedraws) {
  // The caller's terminal keeps bright red across the line ends and the
  // clear screen; so does the local screen.
  Start("45");
  DoorPrintAnsi(f.door, "\x1b[0;1;31m");
  DoorNewLines(f.door, 2);
  DoorPrint(f.door, "red");
  DoorClearScreen(f.door);
  DoorPrint(f.door, "still");
  EXPECT_EQ(f.Row(1), "still");
  EXPECT_EQ(f.console.screen().At(1, 1).attr, 0x0C);  // light red on black
  EXPECT_EQ(f.console.screen().At(25, 1).attr, 0x1C);
}

TEST_F(StatusLineTest, TheTimeFieldFollowsWhileTheDoorWaits) {
  Start("45");
  // 100 seconds are 1.67 minutes, and 45 less 1.67 is 43.33, shown as 43. No line end or redraw
  // happens in between, so the wait itself must update the field.
  f.Idle(100);  // a minute and forty seconds without a key
  f.Remote("x");
  EXPECT_EQ(DoorGetKey(f.door), 'x');
  EXPECT_EQ(f.console.screen().RowText(25).substr(0, 16), " Time left: 43  ");
}

TEST_F(StatusLineTest, BlankedScreenSkipsTheRedrawButShowsTheTimeField) {
  Start("45");
  f.door.state.screenOff = true;
  // The window is widened to all 25 rows so that clearing it also removes the status rows.
  // Whatever stands there afterwards was drawn by the calls below.
  f.console.SetTextWindow(1, 25);
  f.console.ClearWindow();
  f.clock.Advance(60 * 50);  // far out of time, but no check while blanked
  DrawStatusLine(f.door);
  EXPECT_EQ(f.Row(24), "");
  RefreshTimeLeft(f.door);
  EXPECT_EQ(f.Row(25), " Time left:-5");
}

TEST_F(StatusLineTest, TwoMinuteWarningShowsOnceAndIsErased) {
  Start("5");
  DoorPrint(f.door, "Here");
  f.ClearSent();
  f.clock.Advance(3 * 60);
  DoorClearScreen(f.door);
  const std::string message = "        ****** WARNING: You only have 2 minutes remaining! ******";
  std::string erase;
  // The message is 65 columns long including its 8 leading blanks, and each column takes one
  // triple to erase.
  for (int i = 0; i < 65; ++i) erase += "\b \b";
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H\x1b[s\x1b[0;1;31m\r\n\r\n" + message + erase + "\x1b[0;1;37m\x1b[u");
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{2});
  EXPECT_TRUE(f.door.state.warningGiven);
  EXPECT_EQ(f.Row(3), "");
  f.ClearSent();
  // Still two minutes left, so it is warningGiven that keeps the warning from appearing again.
  DoorClearScreen(f.door);
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H");
  f.clock.Advance(60);
  DoorClearScreen(f.door);  // at 1 minute: no warning
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H\x1b[2J\x1b[H");
}

TEST_F(StatusLineTest, OutOfTimeAtTheNextClearScreen) {
  Start("5");
  f.clock.Advance(7 * 60);
  DoorNewLines(f.door, 1);  // the field follows, but no exit yet
  EXPECT_EQ(f.door.state.timeLeft, -2);
  EXPECT_TRUE(f.Ends([&] { DoorClearScreen(f.door); }));
  EXPECT_NE(f.Sent().find("\x1b[0;1;31m\r\n\r\n         ****** SORRY!!  But you are out of time!! ******"),
            std::string::npos);
  // Three seconds for the message about the time, then two for the return to the board.
  EXPECT_EQ(f.clock.sleeps, (std::vector<int>{3, 2}));
  EXPECT_TRUE(f.door.state.outOfTimeHandled);
}

TEST_F(StatusLineTest, MinutesCarryAcrossMidnight) {
  f.clock.seconds = 86400 - 10 * 60;  // 23:50
  Start("30");
  EXPECT_EQ(f.door.state.timeLeft, 30);
  f.clock.Advance(15 * 60);  // 00:05, without a count in between
  DrawStatusLine(f.door);
  // Ten minutes were used before midnight and five after it, so 30 becomes 15. The start minute
  // moves to 0, and later counts run from midnight: at 00:10 another five are gone.
  EXPECT_EQ(f.door.state.timeLeft, 15);
  EXPECT_EQ(f.door.state.startMinute, 0);
  f.clock.Advance(5 * 60);
  DoorNewLines(f.door, 1);
  EXPECT_EQ(f.door.state.timeLeft, 10);
}

TEST_F(StatusLineTest, MidnightNoticedByTheLineEndCount) {
  f.clock.seconds = 86400 - 60;
  Start("30");
  f.clock.Advance(4 * 60);
  DoorNewLines(f.door, 1);
  // From 23:59 to 00:03 is four minutes. The line end alone has to notice the new day, without a
  // redraw.
  EXPECT_EQ(f.door.state.timeLeft, 26);
}

TEST_F(StatusLineTest, RoundingOfTheStartMinuteIsNoMidnight) {
  f.clock.seconds = 12 * 3600 + 40;  // minute 720.67: start minute 721
  f.Caller(true, "30");
  // The current minute, 720.67, lies just before the rounded start. Taking every earlier time for
  // a new day would charge the caller for minutes never used, so the allowance text must also stay
  // "30".
  f.door.state.startMinute = 721;
  RefreshTimeLeft(f.door);
  EXPECT_EQ(f.door.state.timeLeft, 30);
  EXPECT_EQ(f.door.state.minutesText, "30");
}

}  // namespace
}  // namespace kestal
