/*
 * Follows the start of a door from its configuration file to the first screen. ReadDoorConfig
 * comes first, because it sets the board directory in which DoorStart then finds the drop file;
 * DoorStart goes on to choose and open the link, take the start time and draw the status line. The
 * tests run on a DoorFixture, which offers a board directory, a console, a clock that records its
 * sleeps and a scripted link, and they check what each of these saw. Starts that fail are checked
 * for the text on the screen, the pauses and the log.
 */
#include "door/door_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/drop_file_choice.h"
#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

// Twelve lines in the order of DORINFO1.DEF: the port is the 4th, graphics the 10th and the
// minutes the 12th. The port decides between a caller and a local log-on, so tests choose their
// path with it.
std::string DropFile(const std::string& comPort, const std::string& minutes = "45", const std::string& graphics = "1") {
  const std::vector<std::string> lines = {"THE BOARD", "SAM", "SYSOP",    comPort, "2400 BAUD,N,8,1", "0",
                                          "JOHN",      "DOE", "ANYTOWN", graphics, "10",              minutes};
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Gives each test a board whose configuration names C:\BBS and The Test Board. Tests that loop
// over cases make a DoorFixture of their own per round and have to write KESTAL.CTL again, since
// this constructor does not run for those.
class DoorStartTest : public ::testing::Test {
 protected:
  DoorStartTest() {
    f.board.Write("BBS/KESTAL.CTL", "C:\\BBS\r\nThe Test Board\r\nunused\r\n");
    // The window starts on all 25 rows, so the narrowing to rows 1 to 23 by DoorStart can be seen.
    f.console.SetTextWindow(1, 25);
  }
  DoorFixture f;
};

TEST_F(DoorStartTest, ConfigurationGivesBoardDirectoryAndName) {
  // Asked for in lower case although the file was written as KESTAL.CTL: names are matched as DOS
  // does, whatever their case.
  ReadDoorConfig(f.door, "C:\\BBS\\kestal.ctl");
  EXPECT_EQ(f.door.state.boardDirectory, "C:\\BBS");
  EXPECT_EQ(f.door.state.boardName, "The Test Board");
}

TEST_F(DoorStartTest, ConfigurationWithOneLineLeavesTheNameEmpty) {
  // The one line has no line end and must still be read whole.
  f.board.Write("BBS/SHORT.CTL", "C:\\BBS");
  ReadDoorConfig(f.door, "C:\\BBS\\SHORT.CTL");
  EXPECT_EQ(f.door.state.boardDirectory, "C:\\BBS");
  EXPECT_EQ(f.door.state.boardName, "");
}

TEST_F(DoorStartTest, MissingOrEmptyConfigurationEndsTheDoor) {
  // The first name is never written to the board; the second exists with no bytes in it. Both must
  // look the same to the user.
  for (const char* name : {"C:\\BBS\\NONE.CTL", "C:\\BBS\\EMPTY.CTL"}) {
    DoorFixture g;
    g.board.Write("BBS/EMPTY.CTL", "");
    g.console.SetTextWindow(1, 25);
    // A fresh fixture per round keeps the sleeps and log lines of one ending out of the next.
    EXPECT_TRUE(g.Ends([&] { ReadDoorConfig(g.door, name); })) << name;
    EXPECT_EQ(g.Row(8), std::string(12, ' ') + "Could not find configuration file.  Exiting back to BBS!");
    EXPECT_EQ(g.clock.sleeps, std::vector<int>{4});
    EXPECT_EQ(g.logged, std::vector<std::string>{"Could not find configuration file.  Exiting back to BBS!"});
    EXPECT_FALSE(g.board.Exists("BBS/NONE.CTL"));  // nothing created
    // In the NONE round nothing touched EMPTY.CTL, so it must still be there; in the other round
    // it was opened, found empty and removed.
    EXPECT_EQ(g.board.Exists("BBS/EMPTY.CTL"), name == std::string("C:\\BBS\\NONE.CTL"));  // deleted when empty
  }
}

TEST_F(DoorStartTest, NoLogWhileATerminalShowsTheScreen) {
  // With the screen in plain sight the message is already read there, and the log must stay empty.
  f.door.consoleShown = true;
  EXPECT_TRUE(f.Ends([&] { ReadDoorConfig(f.door, "C:\\BBS\\NONE.CTL"); }));
  EXPECT_TRUE(f.logged.empty());
}

TEST_F(DoorStartTest, StartOpensTheLinkAndDrawsTheStatusLine) {
  f.board.Write("BBS/DORINFO1.DEF", DropFile("COM1"));
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  DoorStart(f.door);
  EXPECT_EQ(f.script.opens, 1);
  // COM1 is port 0: the number after COM less one.
  EXPECT_EQ(f.door.state.portNumber, 0);
  // Minutes since midnight, so 720 is noon.
  EXPECT_EQ(f.door.state.startMinute, 720);
  EXPECT_EQ(f.door.state.timeLeft, 45);
  // The caller gets the clearing of the screen and nothing else; the status line is drawn on the
  // local console alone.
  EXPECT_EQ(f.Sent(), "\x1b[2J\x1b[H");
  // The drop file has JOHN and DOE in capitals, and the status line shows them as John Doe.
  EXPECT_EQ(f.Row(24).substr(0, 10), " John Doe ");
  EXPECT_EQ(f.Row(25).substr(0, 15), " Time left: 45 ");
  EXPECT_EQ(f.console.screen().WindowTop(), 1);
  // Rows 24 and 25 are left out of the window, so that scrolling text does not run over the status
  // line.
  EXPECT_EQ(f.console.screen().WindowBottom(), 23);
}

TEST_F(DoorStartTest, StartMinuteIsRoundedHalvesToEven) {
  f.board.Write("BBS/DORINFO1.DEF", DropFile("COM1"));
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  // Set before DoorStart, which reads the clock. 630 seconds are 10.5 minutes, and rounding halves
  // upward would give 11 here.
  f.clock.seconds = 60 * 10 + 30;  // 10.5 minutes: to 10
  DoorStart(f.door);
  EXPECT_EQ(f.door.state.startMinute, 10);
}

TEST_F(DoorStartTest, LinkThatCannotOpenShowsTheAttentionBlock) {
  f.board.Write("BBS/DORINFO1.DEF", DropFile("COM2"));
  // Makes the scripted link refuse to open, with a reason of its own that has to turn up on row 9.
  f.script.openFails = true;
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  EXPECT_TRUE(f.Ends([&] { DoorStart(f.door); }));
  EXPECT_EQ(f.Row(3), std::string(32, ' ') + "ATTENTION!");
  EXPECT_EQ(f.Row(5), "  There is no fossil driver present, or you may not have set it up properly.");
  EXPECT_EQ(f.Row(6), "  This program requires a Fossil driver (ie: X00.SYS) to run.");
  EXPECT_EQ(f.Row(7), "  Install one per instructions provided with Fossil driver and reboot.");
  EXPECT_EQ(f.Row(9), "  the fake link does not open");
  EXPECT_TRUE(f.clock.sleeps.empty());  // no pause
  // With no link open there is no one to send to, so the block is for the local screen and the
  // log.
  EXPECT_EQ(f.script.sent, "");
  EXPECT_EQ(f.logged.front(), "ATTENTION!");
}

TEST_F(DoorStartTest, LocalLogOnOpensNothingAndSendsNothing) {
  f.board.Write("BBS/DORINFO1.DEF", DropFile("COM0"));
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  DoorStart(f.door);
  // COM0 marks a local log-on. It gives port -1, and the link is then left unopened.
  EXPECT_EQ(f.door.state.portNumber, -1);
  EXPECT_EQ(f.script.opens, 0);
  EXPECT_EQ(f.Sent(), "");
}

TEST_F(DoorStartTest, LocalLogOnTakesTheTerminalConsole) {
  f.board.Write("BBS/DORINFO1.DEF", DropFile("COM0"));
  // The maker of a terminal console is used for a local log-on; a memory console takes its place
  // here, so that the drawn rows can be read back.
  f.door.localLogonConsole = [] { return MakeMemoryConsole(); };
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  DoorStart(f.door);
  // The addresses are compared, because the door must now hold the console made for it and not the
  // fixture's.
  EXPECT_NE(&f.door.console(), &f.console);
  EXPECT_TRUE(f.door.consoleShown);
  // Child programs must follow to the same terminal, so the command runner is told to let them
  // inherit it.
  EXPECT_EQ(f.commands.where.kind, ChildTerminal::Kind::kInherit);
  // Read through the door, as the status line went to the new console.
  EXPECT_EQ(f.door.console().screen().RowText(25).substr(0, 15), " Time left: 45 ");
}

// The comm type and the handle are the first two of the eleven lines. The rest is fixed: 45
// minutes left and node 2.
std::string Door32(const std::string& comm, const std::string& handle) {
  const std::vector<std::string> lines = {comm, handle, "0", "Board", "1", "Jane Caller", "jc", "30", "45", "1", "2"};
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

TEST_F(DoorStartTest, Door32TakesTheLineItNames) {
  const struct {
    const char* comm;
    DropFileLink::Kind kind;
  } cases[] = {{"2", DropFileLink::Kind::kTelnet}, {"1", DropFileLink::Kind::kSerial}};
  for (const auto& c : cases) {
    DoorFixture g;
    g.board.Write("BBS/KESTAL.CTL", "C:\\BBS\r\nThe Test Board\r\n");
    g.board.Write("BBS/DOOR32.SYS", Door32(c.comm, "7"));
    std::vector<std::string> made;
    // Stands where the real maker of links would be and notes what it was called with. The link it
    // returns works on g.script, so its opening is counted there.
    g.door.linkFromDropFile = [&](DropFileLink::Kind kind, int fd, const std::string& label) {
      EXPECT_EQ(kind, c.kind);
      made.push_back(std::to_string(fd) + " " + label);
      return std::make_unique<testing::FakeLink>(g.script);
    };
    ReadDoorConfig(g.door, "C:\\BBS\\KESTAL.CTL");
    DoorStart(g.door);
    // One entry means the maker was called once, with the handle as a number and a label that says
    // where the handle came from.
    EXPECT_EQ(made, std::vector<std::string>{std::string("7 C:\\BBS\\door32.sys names ") +
                                             (c.kind == DropFileLink::Kind::kTelnet ? "telnet" : "serial") +
                                             " handle 7"});
    EXPECT_EQ(g.script.opens, 1);  // the link made for the drop file
    EXPECT_EQ(g.Row(24).substr(0, 49), " Jane Caller                   Porchwick   Node 2");
  }
}

TEST_F(DoorStartTest, Door32LeavesTheLinkOfTheHostsSetting) {
  // KESTAL_COMM was set: there is no maker, and the link given at the start stays.
  f.board.Write("BBS/DOOR32.SYS", Door32("2", "7"));
  ReadDoorConfig(f.door, "C:\\BBS\\KESTAL.CTL");
  DoorStart(f.door);
  // The count is kept by f.script, so it is the fixture's own link that was opened; handle 7 of
  // the drop file was not used.
  EXPECT_EQ(f.script.opens, 1);
  EXPECT_EQ(f.Row(24).substr(0, 12), " Jane Caller");
}

// Handle 987 is a proper number and gets as far as the maker, whose complaint is added after the
// label. The texts sock and -3 and an empty handle are no descriptor at all, and each has its own
// wording. The first case relies on the test process not having 987 open.
TEST_F(DoorStartTest, Door32HandleThatIsNoOpenLineStopsTheStart) {
  const struct {
    const char* handle;
    const char* reason;
  } cases[] = {
      {"987", "  C:\\BBS\\door32.sys names telnet handle 987: descriptor 987 is not open"},
      {"sock", "  C:\\BBS\\door32.sys names telnet handle sock, which is no descriptor number"},
      {"-3", "  C:\\BBS\\door32.sys names telnet handle -3, which is no descriptor number"},
      {"", "  C:\\BBS\\door32.sys names no handle for its telnet line"},
  };
  for (const auto& c : cases) {
    DoorFixture g;
    g.board.Write("BBS/KESTAL.CTL", "C:\\BBS\r\nThe Test Board\r\n");
    g.board.Write("BBS/DOOR32.SYS", Door32("2", c.handle));
    // The real maker for an inherited telnet line is used here, since its check of the descriptor
    // is part of what is tested.
    g.door.linkFromDropFile = [](DropFileLink::Kind, int fd, const std::string& label) {
      return MakeInheritedLink(InheritedLine::kTelnet, fd, label);
    };
    g.console.SetTextWindow(1, 25);
    ReadDoorConfig(g.door, "C:\\BBS\\KESTAL.CTL");
    EXPECT_TRUE(g.Ends([&] { DoorStart(g.door); })) << c.handle;
    EXPECT_EQ(g.Row(3), std::string(32, ' ') + "ATTENTION!");
    EXPECT_EQ(g.Row(9), c.reason);
    // The reason is kept in startFailure as well, with the same two blanks in front as on the
    // screen.
    EXPECT_EQ(g.door.startFailure.back(), c.reason);
    EXPECT_EQ(g.script.opens, 0);  // the fake link of the start was put aside
  }
}

TEST_F(DoorStartTest, NoMinutesLeftEndsTheDoorAtOnce) {
  // Text that is no number counts as no time left, just like 0.
  for (const char* minutes : {"0", "none"}) {
    DoorFixture g;
    g.board.Write("BBS/KESTAL.CTL", "C:\\BBS\r\nThe Test Board\r\n");
    g.board.Write("BBS/DORINFO1.DEF", DropFile("COM1", minutes));
    ReadDoorConfig(g.door, "C:\\BBS\\KESTAL.CTL");
    EXPECT_TRUE(g.Ends([&] { DoorStart(g.door); })) << minutes;
    const std::string& sent = g.Sent();
    // The caller is told over the link, so it has to be open by the time the minutes are judged.
    EXPECT_NE(sent.find("\x1b[0;1;31m\r\n\r\n         ****** SORRY!!  But you are out of time!! ******"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("Returning to \x1b[0;1;33mThe Test Board"), std::string::npos) << sent;
    // Two pauses in this order, 3 seconds and then 2, let the caller read the words before the
    // door ends.
    EXPECT_EQ(g.clock.sleeps, (std::vector<int>{3, 2}));
  }
}

// The result has two levels. No value means there was no file to use: an empty path, a missing
// file, an empty one or a directory. A value means a file was found, and its ok and tooLarge tell
// whether it could be taken.
TEST(DoorStartReadDoorFile, CreatesNothingDeletesAnEmptyFileAndPassesADirectoryOver) {
  DoorFixture f;
  EXPECT_FALSE(ReadDoorFile(*f.fs, "", 100));
  EXPECT_FALSE(ReadDoorFile(*f.fs, "C:\\BBS\\NONE.CTL", 100));
  EXPECT_FALSE(f.board.Exists("BBS/NONE.CTL"));
  f.board.Write("BBS/EMPTY.CTL", "");
  EXPECT_FALSE(ReadDoorFile(*f.fs, "C:\\BBS\\EMPTY.CTL", 100));
  EXPECT_FALSE(f.board.Exists("BBS/EMPTY.CTL"));
  f.board.MakeDir("BBS/DOOR.SYS");
  EXPECT_FALSE(ReadDoorFile(*f.fs, "C:\\BBS\\DOOR.SYS", 100));
  f.board.Write("BBS/ONE.CTL", "xy");
  const std::optional<ReadResult> one = ReadDoorFile(*f.fs, "C:\\BBS\\one.ctl", 100);
  ASSERT_TRUE(one && one->ok);
  EXPECT_EQ(one->data, "xy");
  // Two bytes against a limit of 1: a value comes back with tooLarge set, so the caller can tell a
  // file too big from one that is not there.
  const std::optional<ReadResult> over = ReadDoorFile(*f.fs, "C:\\BBS\\ONE.CTL", 1);
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->tooLarge);
}

}  // namespace
}  // namespace kestal
