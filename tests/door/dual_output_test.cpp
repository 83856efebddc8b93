/*
 * Exercises the output layer that writes the same text to the caller's link and to the local
 * screen. The fixture stands in for link, console and clock: script.sent is what has reached the
 * link, while Sent() also brings in output still held back. Around that, the tests follow the page
 * count that raises the More prompt, the local scrolling above the two status rows, the moments at
 * which held output leaves, and the way a lost carrier ends the door. Where a test counts lines it
 * depends on the clear screen in the constructor, which starts the counts at zero.
 */
#include "door/dual_output.h"

#include <gtest/gtest.h>

#include <string>

#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

const std::string kPromptAnsi = "\x1b[0;1;33mMore? \x1b[0;1;31m[\x1b[0;1;33mY/n\x1b[0;1;31m]\x1b[0;1;33m: ";
// Each triple steps back, overwrites the column with a blank and steps back again, so the prompt
// disappears and the cursor returns over it.
const std::string kErase14 = [] {
  std::string s;
  for (int i = 0; i < 14; ++i) s += "\b \b";
  return s;
}();

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class DualOutputTest : public ::testing::Test {
 protected:
  // The clear screen goes to the caller as well, so the record is emptied afterwards and the tests
  // can compare Sent() with their own output alone.
  DualOutputTest() {
    f.Caller();
    DoorClearScreen(f.door);
    f.ClearSent();
  }
  void Lines(int from, int to) {
    for (int i = from; i <= to; ++i) {
      DoorPrint(f.door, "L" + std::to_string(i));
      DoorNewLines(f.door, 1);
    }
  }
  DoorFixture f;
};

TEST_F(DualOutputTest, TextReachesBothSidesAndNothingForEmptyText) {
  DoorPrint(f.door, "");
  EXPECT_EQ(f.Sent(), "");
  DoorPrint(f.door, "Hello");
  EXPECT_EQ(f.Sent(), "Hello");
  EXPECT_EQ(f.Row(1), "Hello");
  DoorNewLines(f.door, 0);
  // Zero and negative counts must leave both the page count and the link untouched.
  DoorNewLines(f.door, -2);
  EXPECT_EQ(f.door.state.pageCount, 0);
  EXPECT_EQ(f.Sent(), "Hello");
}

TEST_F(DualOutputTest, BlankedScreenStillSendsEverything) {
  f.door.state.screenOff = true;
  DoorPrint(f.door, "Secret");
  DoorEcho(f.door, 'x');
  EXPECT_EQ(f.Sent(), "Secretx");
  EXPECT_EQ(f.Row(1), "");
}

TEST_F(DualOutputTest, MorePromptAfterTwentyThreeLineEndsTakesEitherAnswer) {
  // In the last case x, ESC and 5 are no answers and are passed over until y arrives. The literal
  // is split there so that the 5 does not become part of the hex escape.
  for (const std::string keys : {"y", "Y", "\r", "n", "N", "x\x1b" "5y"}) {
    SCOPED_TRACE(keys);
    DoorFixture g;
    g.Caller();
    DoorClearScreen(g.door);
    g.ClearSent();
    g.Remote(keys);
    for (int i = 1; i <= 22; ++i) {
      DoorPrint(g.door, "L" + std::to_string(i));
      DoorNewLines(g.door, 1);
    }
    EXPECT_EQ(g.Sent().find("More?"), std::string::npos);
    DoorPrint(g.door, "L23");
    DoorNewLines(g.door, 1);
    // The prompt stands before the line end that triggered it: text, prompt, erasure, then CR LF.
    // The caller's next line therefore starts as if there had been no pause.
    EXPECT_NE(g.Sent().find("L23" + kPromptAnsi + kErase14 + "\r\n"), std::string::npos) << g.Sent();
    EXPECT_TRUE(g.script.steps.empty());  // every key taken
  }
}

TEST_F(DualOutputTest, NextPromptComesTwentyThreeLineEndsLater) {
  f.Remote("yy");
  // 46 is twice 23, so the prompts fall on L23 and L46 and use up one scripted y each.
  Lines(1, 46);
  EXPECT_EQ(Count(f.Sent(), "More?"), 2u);
  EXPECT_NE(f.Sent().find("L46" + kPromptAnsi), std::string::npos);
}

TEST_F(DualOutputTest, RowsAreCountedAsTheCallerSeesThem) {
  // Lines of 170 columns take three rows each (colour sequences take none):
  // eight fill a page. A line of 80 columns exactly is one row.
  f.Remote("y");
  for (int i = 1; i <= 7; ++i) {
    DoorPrint(f.door, "\x1b[0;1;37m" + std::string(170, 'a' + i));
    DoorNewLines(f.door, 1);
  }
  // Seven lines of three rows make 21, still under 23. The eighth brings 24, which raises the
  // prompt, and the count then restarts at 0 without carrying the extra row over.
  EXPECT_EQ(f.door.state.pageCount, 21);
  EXPECT_EQ(f.Sent().find("More?"), std::string::npos);
  DoorPrint(f.door, std::string(170, 'z'));
  DoorNewLines(f.door, 1);
  EXPECT_NE(f.Sent().find(std::string(170, 'z') + kPromptAnsi), std::string::npos);
  EXPECT_EQ(f.door.state.pageCount, 0);
  DoorPrint(f.door, std::string(80, 'x'));
  DoorEcho(f.door, 'e');
  // The echo makes 81 columns, which would be two rows. The backspace must take the column count
  // back to 80, so the line end adds one.
  DoorBackspace(f.door, 1);
  DoorNewLines(f.door, 1);
  EXPECT_EQ(f.door.state.pageCount, 1);
}

TEST_F(DualOutputTest, PlainCallerGetsPlainPromptAndFormFeed) {
  DoorFixture g;
  g.Caller(false);
  DoorClearScreen(g.door);
  EXPECT_EQ(g.Sent(), "\f");
  g.Remote("y");
  for (int i = 1; i <= 23; ++i) {
    // Colour for a caller without ANSI is dropped entirely, which the search for ESC at the end
    // confirms.
    DoorPrintAnsi(g.door, "\x1b[0;1;37m");
    DoorPrint(g.door, "x");
    DoorNewLines(g.door, 1);
  }
  EXPECT_NE(g.Sent().find("xMore? [Y/n]: " + kErase14), std::string::npos);
  EXPECT_EQ(g.Sent().find('\x1b'), std::string::npos);
}

TEST_F(DualOutputTest, NoPromptDuringChatAndTheCountWaits) {
  Lines(1, 10);
  f.door.state.chatActive = true;
  Lines(11, 40);
  EXPECT_EQ(f.door.state.pageCount, 10);
  f.door.state.chatActive = false;
  f.Remote("y");
  // The ten lines before the chat still count and the thirty during it do not, so thirteen more
  // reach 23 at L53.
  Lines(41, 53);
  EXPECT_EQ(Count(f.Sent(), "More?"), 1u);
  EXPECT_NE(f.Sent().find("L53" + kPromptAnsi), std::string::npos);
}

TEST_F(DualOutputTest, LocalTextScrollsWithinRowsOneToTwentyThree) {
  f.door.state.chatActive = true;  // no pauses
  Lines(1, 30);
  // Thirty lines and the empty cursor row need 31 rows. The window has 23, so eight scroll away
  // and L9 stands on row 1.
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(f.Row(r), "L" + std::to_string(r + 8)) << r;
  EXPECT_EQ(f.Row(23), "");
  EXPECT_EQ(f.Row(24).substr(0, 9), " John Doe");
  EXPECT_EQ(f.Row(25).substr(0, 11), " Time left:");
  EXPECT_EQ(f.console.screen().CursorRow(), 23);
  EXPECT_EQ(f.door.state.scrollCount, 23);
}

TEST_F(DualOutputTest, ClearScreenResetsTheCountsAndRedrawsTheStatusLine) {
  f.Remote("y");
  // The y answers the prompt at L23. Two more lines leave both counts above zero, so the resets
  // below are visible.
  Lines(1, 25);
  f.ClearSent();
  DoorClearScreen(f.door);
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H");
  EXPECT_EQ(f.door.state.pageCount, 0);
  EXPECT_EQ(f.door.state.scrollCount, 0);
  EXPECT_EQ(f.Row(1), "");
  EXPECT_EQ(f.console.screen().CursorRow(), 1);
  EXPECT_EQ(f.Row(24).substr(0, 9), " John Doe");
}

TEST_F(DualOutputTest, OutputGoesOutInBlocks) {
  f.door.state.chatActive = true;
  const int before = f.script.writes;
  Lines(1, 500);
  // Called for its effect: it pushes the held remainder onto the link, so that script.sent
  // contains all 500 line ends.
  f.Sent();
  EXPECT_LE(f.script.writes - before, 3);
  EXPECT_EQ(Count(f.script.sent, "\r\n"), 500u);
}

TEST_F(DualOutputTest, AClearScreenSendsTheScreenBeforeIt) {
  f.ClearSent();
  DoorPrint(f.door, "last words");
  DoorClearScreen(f.door);
  // On the link already, before anything waits for a key.
  EXPECT_EQ(f.script.sent, "last words");
}

TEST_F(DualOutputTest, LostCarrierDuringOutputEndsTheDoor) {
  Lines(1, 3);
  f.script.carrier = false;
  EXPECT_TRUE(f.Ends([&] { Lines(4, 5); }));
  // One pause of two seconds lets the message be read. A return by way of the board message would
  // add a release of the link.
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{2});
  EXPECT_EQ(f.logged, std::vector<std::string>{"Carrier lost -- Returning to the BBS."});
  EXPECT_EQ(f.script.releases, 0);  // the link is not given back on this path
}

TEST_F(DualOutputTest, OutputThatHasWaitedAMomentGoesOutAtTheNextLineEnd) {
  DoorPrint(f.door, "Heading");
  DoorNewLines(f.door, 1);
  EXPECT_EQ(f.script.sent, "");  // just written: held for the rest of the screen
  // The two advances bracket the limit: after 0.049 seconds the heading is still held, after 0.051
  // it goes out.
  f.clock.Advance(0.049);
  DoorNewLines(f.door, 1);
  EXPECT_EQ(f.script.sent, "");
  f.clock.Advance(0.002);
  DoorNewLines(f.door, 1);
  // Before the line end that found it stale; nothing waits for a key meanwhile.
  EXPECT_EQ(f.script.sent, "Heading\r\n\r\n");
}

TEST_F(DualOutputTest, RefusedTransmitEndsTheDoorWithinOneLongPrint) {
  f.script.carrier = false;
  // More than the driver holds back: it is sent, and refused, within the print.
  EXPECT_TRUE(f.Ends([&] { DoorPrint(f.door, std::string(40 * 1024, 'x')); }));
  EXPECT_EQ(f.logged, std::vector<std::string>{"Carrier lost -- Returning to the BBS."});
}

TEST_F(DualOutputTest, CarrierLostMessageStandsOnTheLocalScreenDuringTheWait) {
  f.script.carrier = false;
  std::string shown;
  // A clock that copies row 3 at the moment the door sleeps, since the message has to be seen
  // during the pause and not after the door has ended.
  struct Watch : Clock {
    DoorFixture& f;
    std::string& shown;
    Watch(DoorFixture& f, std::string& s) : f(f), shown(s) {}
    double SecondsSinceMidnight() override { return f.clock.seconds; }
    void Sleep(int) override { shown = f.Row(3); }
  } watch(f, shown);
  DoorContext door(f.driver, *f.fs, watch, f.commands);
  // The second context shares the driver but begins with a state of its own, so it needs the
  // caller's settings before it is used.
  door.state = f.door.state;
  EXPECT_TRUE(f.Ends([&] { DoorNewLines(door, 1); }));
  EXPECT_EQ(shown, std::string(20, ' ') + "Carrier lost -- Returning to the BBS.");
}

TEST_F(DualOutputTest, BackspaceEchoAndCursorMark) {
  DoorPrint(f.door, "ab");
  MarkCursor(f.door);
  EXPECT_EQ(f.Row(1), "ab_");
  EXPECT_TRUE(f.console.screen().At(1, 3).attr & 0x80);  // blinking
  // One backspace removes both the mark and the b. The mark itself is local and never appears in
  // Sent().
  DoorBackspace(f.door, 1);
  EXPECT_EQ(f.Row(1), "a");
  DoorEcho(f.door, 'c');
  EXPECT_EQ(f.Row(1), "ac");
  UnmarkCursor(f.door);
  EXPECT_EQ(f.Sent(), "ab\b \bc");
}

TEST_F(DualOutputTest, CursorSaveAndRestoreOnlyForAnsiCallers) {
  SaveCursorBoth(f.door);
  RestoreCursorBoth(f.door);
  EXPECT_EQ(f.Sent(), "\x1b[s\x1b[u");
  DoorFixture g;
  g.Caller(false);
  SaveCursorBoth(g.door);
  RestoreCursorBoth(g.door);
  DoorPrintAnsi(g.door, "\x1b[0;1;31m");
  EXPECT_EQ(g.Sent(), "");
}

}  // namespace
}  // namespace kestal
