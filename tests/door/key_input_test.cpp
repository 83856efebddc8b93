/*
 * Covers reading keys and lines from the caller and the local keyboard together. The fixture plays
 * a script of keystrokes, idle time and hang-ups in the order they were queued, and the reader
 * draws on it until it has a key, times out or loses the carrier. Keys that are commands or have
 * no meaning come back as 0, and the line editor built on the same reader skips them. The clock is
 * simulated, so waits of several minutes are measured exactly without taking that long.
 */
#include "door/key_input.h"

#include <gtest/gtest.h>

#include <string>

#include "door/dual_output.h"
#include "screen/key_decoder.h"
#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

// An extended key has character 0 and is told apart by its scan code alone.
constexpr Key F(uint8_t scanCode) { return Key{0, scanCode}; }

TEST(KeyInputRawKey, PassesPrintableTextAndAFewControls) {
  struct Case {
    uint16_t raw;
    int value;
    uint8_t scan;
  };
  // The low byte is the character and the high byte the scan code, which is reported only when the
  // character is 0: 0x1E61 gives 97 and scan 0, while 0x3F00 gives 0 and scan 0x3F. Tab becomes a
  // blank and LF becomes Enter. DEL gives 0 here, although DoorGetKey returns 8 when the caller
  // sends it.
  const Case cases[] = {
      {'a', 97, 0},     {'A', 65, 0},      {'~', 126, 0},      {3, 3, 0},      {8, 8, 0},
      {13, 13, 0},      {27, 27, 0},       {9, 32, 0},         {127, 0, 0},    {1, 0, 0},
      {10, 13, 0},
      {2, 0, 0},        {0, 0, 0},         {200, 0, 0},        {0x1E61, 97, 0}, {0x3F00, 0, 0x3F},
      {0x6800, 0, 0x68}, {0x4400, 0, 0x44}, {0x3B00, 0, 0x3B},
  };
  for (const Case& c : cases) {
    // Preset to a value no case expects, so a conversion that left the scan code unwritten would
    // fail.
    uint8_t scanCode = 0xFF;
    EXPECT_EQ(ConvertRawKey(c.raw, &scanCode), c.value) << c.raw;
    EXPECT_EQ(scanCode, c.scan) << c.raw;
  }
  EXPECT_EQ(RawKeyValue(Key{'a', 0}), 0x61);
  EXPECT_EQ(RawKeyValue(F(scan::kF5)), 0x3F00);
}

class KeyInputTest : public ::testing::Test {
 protected:
  KeyInputTest() {
    f.Caller();
    DoorClearScreen(f.door);
    f.ClearSent();
  }
  std::string Line(int maxLength = 80) {
    std::string text;
    DoorInputLine(f.door, text, maxLength);
    return text;
  }
  DoorFixture f;
};

TEST_F(KeyInputTest, KeysFromEitherSide) {
  f.Remote("a");
  // The local A is queued between two bursts from the caller and must be returned in that
  // position.
  f.LocalText("A");
  f.Remote("\t\x7f\n");
  EXPECT_EQ(DoorGetKey(f.door), 97);
  EXPECT_EQ(DoorGetKey(f.door), 65);
  EXPECT_EQ(DoorGetKey(f.door), 32);
  EXPECT_EQ(DoorGetKey(f.door), 8);   // DEL, the Backspace of today's terminals
  EXPECT_EQ(DoorGetKey(f.door), 13);  // a lone LF is Enter
}

TEST_F(KeyInputTest, CallersCursorAndFunctionKeysAreKeysWithoutAction) {
  // F8 and F5 from the caller's side are no hot keys; a sequence torn across
  // two reads is still one key.
  f.Remote("\x1b[D\x1b[19~\x1b[15");
  f.Remote("~x\x1b");
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(DoorGetKey(f.door), 'x');
  EXPECT_EQ(DoorGetKey(f.door), 27);  // nothing followed: the ESC key
  EXPECT_EQ(f.commands.shells, 0);
  EXPECT_EQ(f.Sent(), "");
}

TEST_F(KeyInputTest, AOneKeyAnswerTakesTheLineEndSentWithIt) {
  f.Remote("x\r");
  f.Remote("y\n");
  // The line end sent with y has already been taken, so this Enter from a separate burst must not
  // be swallowed with it.
  f.Remote("\r");  // Enter is an answer of its own
  f.Remote("z");
  f.Idle(1);
  f.Remote("\r");  // not in the same burst: the next answer
  EXPECT_EQ(DoorGetOneKey(f.door), 'x');
  EXPECT_EQ(DoorGetOneKey(f.door), 'y');
  EXPECT_EQ(DoorGetOneKey(f.door), 13);
  EXPECT_EQ(DoorGetOneKey(f.door), 'z');
  EXPECT_EQ(DoorGetOneKey(f.door), 13);
  // A typed line keeps its line end.
  f.Remote("ab\r");
  EXPECT_EQ(Line(), "ab");
}

TEST_F(KeyInputTest, ScreenKeyBlanksAndRestoresTheLocalScreen) {
  DoorPrint(f.door, "visible");
  f.Local(F(scan::kF9));
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_TRUE(f.door.state.screenOff);
  EXPECT_EQ(f.ScreenText(), "");
  DoorPrint(f.door, "hidden");
  EXPECT_EQ(f.Row(1), "");
  f.Local(F(scan::kF9));
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_FALSE(f.door.state.screenOff);
  // Blanking and restoring are local: the caller receives both texts and no clear screen in
  // between.
  EXPECT_EQ(f.Sent(), "visiblehidden");
}

TEST_F(KeyInputTest, NoticeKeyWritesOneLocalLine) {
  f.Local(F(scan::kAltF1));
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(f.Row(1), "Porchwick door layer for Kestal 1.70");
  EXPECT_EQ(f.Sent(), "");
}

TEST_F(KeyInputTest, BoardKeyReturnsToTheBoard) {
  f.Local(F(scan::kF8));
  EXPECT_TRUE(f.Ends([&] { DoorGetKey(f.door); }));
  EXPECT_NE(f.Sent().find(" Returning to \x1b[0;1;33mTest Board"), std::string::npos);
  // Unlike a lost carrier, this way out hands the link back once.
  EXPECT_EQ(f.script.releases, 1);
}

// The fixture's shellAllowed is not set here, so F5 is used up and returns 0 without starting a
// shell.
TEST_F(KeyInputTest, ShellKeyDoesNothingWithoutANamedConsole) {
  f.Local(F(scan::kF5));
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(f.commands.shells, 0);
  EXPECT_EQ(f.Sent(), "");
}

TEST_F(KeyInputTest, OtherExtendedKeysDoNothing) {
  f.Local(F(scan::kF1));
  f.Local(F(scan::kUp));
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(DoorGetKey(f.door), 0);
  EXPECT_EQ(f.Sent(), "");
}

TEST_F(KeyInputTest, LineEditor) {
  struct Case {
    const char* what;
    std::string keys;
    // Counts stored characters. With 3, "abcdef" keeps "abc", and the surplus is dropped until
    // Enter.
    int maxLength;
    // When false, letters are upper-cased in the echo as well as in the stored text.
    bool keepCase;
    std::string text;
    std::string echo;  // after the colour sequence, before the line end
  };
  // In the third case the two leading backspaces find nothing to erase and send nothing; after
  // "ab" one erases the b with a backspace, blank, backspace triple, and c makes "ac". In the last
  // case the lone LF ends the input, so "two" is not read.
  const Case cases[] = {
      {"typed line", "Hello there\r", 80, true, "Hello there", "Hello there"},
      {"Enter on an empty line", "\r", 80, true, "", ""},
      {"BS on an empty line sends nothing", "\b\bab\bc\r", 80, true, "ac", "ab\b \bc"},
      {"past the limit nothing is stored or echoed", "abcdef\r", 3, true, "abc", "abc"},
      {"Tab as blank, DEL erases", "a\tb\x7f\r", 80, true, "a ", "a b\b \b"},
      {"upper-cased without keepCase", "abC\r", 80, false, "ABC", "ABC"},
      {"cursor keys are neither stored nor echoed", "Newtool 5\x1b[D\x1b[A\r", 80, true, "Newtool 5",
       "Newtool 5"},
      {"control characters are ignored", "a\x03\x1a\x1c\x1b\x01" "b\r", 80, true, "ab", "ab"},
      {"a lone LF ends the line", "one\ntwo\r", 80, true, "one", "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFixture g;
    g.Caller();
    g.door.state.keepCase = c.keepCase;
    g.Remote(c.keys);
    std::string text;
    DoorInputLine(g.door, text, c.maxLength);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(g.Sent(), "\x1b[0;1;37m" + c.echo + "\r\n");
  }
}

TEST_F(KeyInputTest, HotKeyInsideTheLineEditorLeavesTheText) {
  f.Remote("ab");
  // The first press blanks the screen and the second restores it. Both come back as 0, which the
  // editor must neither store nor take for the end of the line.
  f.Local(F(scan::kF9));
  f.Local(F(scan::kF9));
  f.Remote("c\r");
  EXPECT_EQ(Line(), "abc");
}

TEST_F(KeyInputTest, IdleCallerTimesOutBetweenTwoAndThreeMinutes) {
  // Starts at different seconds within a minute, because the length of the wait may depend on
  // where in the minute it begins.
  for (int offset = 0; offset < 60; offset += 10) {
    SCOPED_TRACE(offset);
    for (double start : {12 * 3600.0, 86400.0 - 90}) {  // noon, and across midnight
      DoorFixture g;
      g.Caller(false);
      g.clock.seconds = start + offset;
      const double before = g.clock.seconds;
      EXPECT_TRUE(g.Ends([&] { DoorGetKey(g.door); }));
      double idle = g.clock.seconds - before;
      // The clock restarts at 0 at midnight. A wait from 86310 to 34 gives -86276, and adding
      // 86400 makes it 124; less the four seconds of pauses, that is 120.
      if (idle < 0) idle += 86400;
      idle -= 2 + 2;  // the message's pause and the return's
      EXPECT_GE(idle, 120);
      EXPECT_LE(idle, 181);
      EXPECT_NE(g.Sent().find("\r\n\r\n\r\n" + std::string(20, ' ') + "USER INACTIVITY TIMEOUT."), std::string::npos);
      EXPECT_NE(g.script.sent.find("Returning to Test Board ....."), std::string::npos);
    }
  }
}

TEST_F(KeyInputTest, AnsiInactivityMessage) {
  EXPECT_TRUE(f.Ends([&] { DoorGetKey(f.door); }));
  // The ANSI message is indented by 19 blanks after its colour, the plain one by 20.
  EXPECT_NE(f.Sent().find("\x1b[0;1;31m" + std::string(19, ' ') + "USER INACTIVITY TIMEOUT."), std::string::npos);
}

TEST_F(KeyInputTest, HangUpDuringAWaitEndsTheDoorAtOnce) {
  f.Idle(30);
  f.HangUp();
  const double before = f.clock.seconds;
  EXPECT_TRUE(f.Ends([&] { DoorGetKey(f.door); }));
  // Thirty seconds of idling, the two-second pause and one second of tolerance, far below the two
  // minutes of an inactivity timeout.
  EXPECT_LE(f.clock.seconds - before, 30 + 2 + 1);
  EXPECT_EQ(f.logged, std::vector<std::string>{"Carrier lost -- Returning to the BBS."});
}

TEST_F(KeyInputTest, LocalLogOnReadsTheLocalKeyboardAndEndsWithoutOne) {
  DoorFixture g;
  g.Caller();
  g.door.state.comPort = "COM0";
  // Port -1 marks a local log-on: keys come from the local keyboard alone, and not even the
  // farewell is sent to the link.
  g.door.state.portNumber = -1;
  g.LocalText("L");
  EXPECT_EQ(DoorGetKey(g.door), 'L');
  // No keyboard left: nobody can answer, so back to the board.
  EXPECT_TRUE(g.Ends([&] { DoorGetKey(g.door); }));
  EXPECT_EQ(g.Sent(), "");
}

}  // namespace
}  // namespace kestal
