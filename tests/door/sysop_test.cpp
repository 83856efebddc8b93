/*
 * Runs the sysop's side of the door: the chat with the caller, the return to the board and the
 * shell that lends the link out for a while. Keystrokes are queued before each call, since chat
 * reads them from both keyboards until an ESC arrives. The expected results are the exact bytes
 * sent to the caller, or the text without its colours where only the layout matters. Both the
 * return and a failed shell leave by ending the door, which Ends() reports.
 */
#include "door/sysop.h"

#include <gtest/gtest.h>

#include <string>

#include "door/dual_output.h"
#include "screen/key_decoder.h"
#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

const std::string kYellow = "\x1b[0;1;33m";
const std::string kGreeting = "\x1b[0;1;32m\r\n\r\nHi John, this is Sysop ... \r\n\r\n";
// Begins in the colour of the notice and finishes by switching to white for whatever the door
// prints next.
const std::string kEnd = "\x1b[0;1;31m\r\n\r\n* Chat mode ended. *\r\n\x1b[0;1;37m";

// The caller's text with the colour sequences taken out.
std::string WithoutColours(std::string text) {
  // Cuts from ESC to the next m, so the text may hold colour sequences only. A clear screen has no
  // m of its own and would take the text after it along, which is why the constructor empties the
  // record.
  for (size_t at; (at = text.find('\x1b')) != std::string::npos;) text.erase(at, text.find('m', at) - at + 1);
  return text;
}

class SysopTest : public ::testing::Test {
 protected:
  SysopTest() {
    f.Caller();
    DoorClearScreen(f.door);
    f.ClearSent();
  }
  std::string Plain() { return WithoutColours(f.Sent()); }
  DoorFixture f;
};

TEST_F(SysopTest, ChatGreetsTypesAndEndsOnEscapeFromEitherSide) {
  for (bool fromCaller : {true, false}) {
    DoorFixture g;
    g.Caller();
    g.Remote("hi");
    g.LocalText("yo");
    if (fromCaller) {
      g.Remote("\x1b");
    } else {
      g.Local(Key{27, 0});
    }
    SysopChat(g.door);
    // Each key is preceded by the colour, whichever side typed it. The ESC is too, so one yellow
    // sequence stands directly before the closing notice.
    EXPECT_EQ(g.Sent(), kGreeting + kYellow + "h" + kYellow + "i" + kYellow + "y" + kYellow + "o" + kYellow + kEnd);
    EXPECT_FALSE(g.door.state.chatActive);
  }
}

TEST_F(SysopTest, ChatWrapsAfterSixtyEightAndBreaksAtSeventyNine) {
  // A blank after 68 characters starts a new line and is not shown; one
  // sooner is shown like any other character.
  struct Case {
    size_t before;
    std::string shown;
  } cases[] = {{68, std::string(68, 'w') + "\r\nnext"}, {67, std::string(67, 'w') + " next"}};
  // With 68 characters before it the blank turns into a line end; with 67 it is printed and "next"
  // stays on the same line.
  for (const Case& c : cases) {
    DoorFixture g;
    g.Caller();
    g.Remote(std::string(c.before, 'w') + " next\x1b");
    SysopChat(g.door);
    const std::string text = WithoutColours(g.Sent());
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.before << ": " << text;
  }

  DoorFixture g;
  g.Caller();
  // Without blanks the 79th character opens the next line and stands at its start.
  g.Remote(std::string(78, 'a') + "bc\x1b");
  SysopChat(g.door);
  const std::string text = WithoutColours(g.Sent());
  EXPECT_NE(text.find(std::string(78, 'a') + "\r\nbc"), std::string::npos) << text;
}

TEST_F(SysopTest, ChatBackspaceEnterAndAnotherChatKey) {
  // The first backspace meets an empty line and sends nothing; the later one erases the b.
  f.Remote("\bab\b");
  f.Local(Key{0, scan::kF10});  // no second chat
  f.Remote("\rc\x1b");
  SysopChat(f.door);
  EXPECT_EQ(Plain(), "\r\n\r\nHi John, this is Sysop ... \r\n\r\nab\b \b\r\nc\r\n\r\n* Chat mode ended. *\r\n");
}

TEST_F(SysopTest, ReturnToTheBoardForAnsiAndPlainCallers) {
  EXPECT_TRUE(f.Ends([&] { ReturnToBbs(f.door); }));
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H\x1b[0;1;34m Returning to \x1b[0;1;33mTest Board\x1b[0;1;34m .....\x1b[0;37m");
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{2});
  EXPECT_EQ(f.script.releases, 1);
  EXPECT_EQ(f.ScreenText(), "");
  // The text window is opened to all 25 rows, so the board does not inherit the door's 23-row
  // limit.
  EXPECT_EQ(f.console.screen().WindowBottom(), 25);

  DoorFixture g;
  g.Caller(false);
  EXPECT_TRUE(g.Ends([&] { ReturnToBbs(g.door); }));
  EXPECT_EQ(g.Sent(), "\fReturning to Test Board .....");
}

TEST_F(SysopTest, ShellOnANamedConsoleGivesTheLinkBackAndTakesItAgain) {
  f.door.shellAllowed = true;
  DoorPrint(f.door, "before");
  SysopShell(f.door);
  EXPECT_EQ(f.commands.shells, 1);
  EXPECT_EQ(f.script.releases, 1);
  // One opening came before the shell and one after it, with a single release between them.
  EXPECT_EQ(f.script.opens, 2);
  EXPECT_EQ(f.Sent(),
            "before\r\n\r\n\x1b[0;1;32mThe Sysop has Shelled to DOS, please wait....\x1b[0;37m"
            "\x1b[0;1;36m\r\nThe Sysop has returned from DOS, thanks for waiting.\r\n");
  EXPECT_EQ(f.Row(24).substr(0, 9), " John Doe");
  EXPECT_EQ(f.console.screen().WindowBottom(), 23);
}

TEST_F(SysopTest, ShellWhoseLinkCannotBeTakenAgainEndsTheDoor) {
  f.door.shellAllowed = true;
  // Set after the fixture has already opened the link, so the opening that fails is the one after
  // the shell.
  f.script.openFails = true;
  EXPECT_TRUE(f.Ends([&] { SysopShell(f.door); }));
  EXPECT_EQ(f.Row(3), "     An error occured while trying to reinitialize");
  EXPECT_EQ(f.Row(4), "     the game.  Returning to the BBS!");
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{2});
}

}  // namespace
}  // namespace kestal
