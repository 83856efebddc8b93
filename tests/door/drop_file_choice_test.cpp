/*
 * Covers how a door finds its drop file and decides which of three formats it is in.
 * DropFileKindOfName judges by the last part of the path, and DropFileKindOfContent serves for
 * names that say nothing. ReadDropFile joins the two: it takes the file named in dropFileName, or
 * else searches the board directory in a fixed order, and fills the door's state. If no usable
 * file is found, it ends the door with a message, a pause of 3 seconds and a log entry.
 */
#include "door/drop_file_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace kestal {
namespace {

using testing::DoorFixture;

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The last name differs in each of the three sample files, DORINFO, Door32 and Doorsys, so
// userLastName tells which file was read and by which format.
const std::string kDorinfo = Lines({"THE BOARD", "SAM", "SYSOP", "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "DORINFO",
                                    "ANYTOWN", "1", "10", "45"});
const std::string kDoor32 = Lines({"0", "0", "0", "Board", "1", "Jane Door32", "jd", "30", "40", "1", "5"});
std::string DoorSys() {
  std::vector<std::string> lines(31, "");
  lines[0] = "COM0:";
  lines[3] = "6";
  lines[9] = "Dan Doorsys";
  lines[18] = "35";
  lines[19] = "GR";
  return Lines(lines);
}

// The name has to match whole: DORINFO1.DEF.BAK is no drop file, nor is a file inside a directory
// called door.sys. Digits between DORINFO and .DEF give the node, held at kMaxNode if there are
// too many; without digits it is 0.
TEST(DropFileChoiceKind, FromTheNameInAnyCase) {
  const struct {
    const char* path;
    std::optional<DropFileKind> kind;
    int node;
  } cases[] = {
      {"DORINFO1.DEF", DropFileKind::kDorinfo, 1},
      {"/srv/bbs/node3/dorinfo3.def", DropFileKind::kDorinfo, 3},
      {"C:\\BBS\\DORINFO12.DEF", DropFileKind::kDorinfo, 12},
      {"DORINFO.DEF", DropFileKind::kDorinfo, 0},
      {"DORINFOX.DEF", DropFileKind::kDorinfo, 0},
      {"dorinfo99999999999999999999.def", DropFileKind::kDorinfo, kMaxNode},
      {"/bbs/node1/door.sys", DropFileKind::kDoorSys, 0},
      {"C:\\NODE2\\Door32.Sys", DropFileKind::kDoor32Sys, 0},
      {"/bbs/door.sys/caller.txt", std::nullopt, 0},
      {"DORINFO1.DEF.BAK", std::nullopt, 0},
      {"DOOR33.SYS", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the 0 expected for other names proves the node is written even when no
    // kind is found.
    int node = -1;
    EXPECT_EQ(DropFileKindOfName(c.path, &node), c.kind) << c.path;
    EXPECT_EQ(node, c.node) << c.path;
  }
}

// DOOR32.SYS is known by two signs together, exactly eleven lines and a comm type first, so twelve
// lines or a type of 3 do not pass. DOOR.SYS is known by a first line of COM, a number and a
// colon. What fits neither is taken as DORINFO, even empty content.
TEST(DropFileChoiceKind, FromTheContentOfAnotherName) {
  const struct {
    const char* what;
    std::string bytes;
    DropFileKind kind;
  } cases[] = {
      {"eleven lines, comm type first", kDoor32, DropFileKind::kDoor32Sys},
      {"LF-only", "2\n5\n0\nB\n1\nN\nA\n30\n40\n1\n5\n", DropFileKind::kDoor32Sys},
      {"a comm type but twelve lines", kDoor32 + "extra\r\n", DropFileKind::kDorinfo},
      {"a comm type of 3", "3\n5\n0\nB\n1\nN\nA\n30\n40\n1\n5\n", DropFileKind::kDorinfo},
      {"a port first", DoorSys(), DropFileKind::kDoorSys},
      {"a port in lower case", "com1:\r\n", DropFileKind::kDoorSys},
      {"COM without a number", "COM:\r\n", DropFileKind::kDorinfo},
      {"DORINFO's port has no colon", kDorinfo, DropFileKind::kDorinfo},
      {"nothing", "", DropFileKind::kDorinfo},
  };
  for (const auto& c : cases) EXPECT_EQ(DropFileKindOfContent(c.bytes), c.kind) << c.what;
}

TEST(DropFileChoice, FindsTheFileInAnyCase) {
  for (const char* name : {"DORINFO1.DEF", "dorinfo1.def", "Dorinfo1.Def"}) {
    DoorFixture f;
    // The directory is set by hand, since ReadDoorConfig is not run in these tests.
    f.door.state.boardDirectory = "C:\\BBS";
    f.board.Write(std::string("BBS/") + name, kDorinfo);
    ReadDropFile(f.door);
    EXPECT_EQ(f.door.state.userFirstName, "JOHN") << name;
  }
}

TEST(DropFileChoice, MissingFileEndsTheDoorWithItsMessage) {
  DoorFixture f;
  f.door.state.boardDirectory = "C:\\BBS";
  f.console.SetTextWindow(1, 25);
  EXPECT_TRUE(f.Ends([&] { ReadDropFile(f.door); }));
  // The wait comes before the clearing, so the message can be read although the screen is empty at
  // the end.
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{3});
  EXPECT_EQ(f.ScreenText(), "");  // cleared after the wait
  EXPECT_EQ(f.logged, std::vector<std::string>{"Could not find Dorinfo1.def.  Exiting back to BBS!"});
  EXPECT_FALSE(f.board.Exists("BBS/dorinfo1.def"));
  EXPECT_EQ(f.script.sent, "");
}

// Sets up what ReadDropFile needs, a board directory and a full text window. Each test adds its
// own files, and those with a table of cases make a new DoorFixture per round.
class DropFileChoiceRead : public ::testing::Test {
 protected:
  DropFileChoiceRead() {
    f.door.state.boardDirectory = "C:\\BBS";
    f.console.SetTextWindow(1, 25);
  }
  DoorFixture f;
};

// The files are added from the last choice to the first, so each new one must win over those
// already there: DORINFO1.DEF before DOOR32.SYS before DOOR.SYS.
TEST_F(DropFileChoiceRead, TheBoardDirectoryIsSearchedInOrder) {
  f.board.Write("BBS/door.sys", DoorSys());
  ReadDropFile(f.door);
  EXPECT_EQ(f.door.state.userLastName, "Doorsys");
  EXPECT_EQ(f.door.state.node, 6);

  f.board.Write("BBS/DOOR32.SYS", kDoor32);
  ReadDropFile(f.door);
  EXPECT_EQ(f.door.state.userLastName, "Door32");

  f.board.Write("BBS/Dorinfo1.Def", kDorinfo);
  ReadDropFile(f.door);
  EXPECT_EQ(f.door.state.userLastName, "DORINFO");
  // The same state is used for all three reads, so 0 also shows that the node of an earlier file
  // is cleared.
  EXPECT_EQ(f.door.state.node, 0);  // found, not named: no node
}

TEST_F(DropFileChoiceRead, ANamedFileIsReadByTheKindOfItsNameOrContent) {
  const struct {
    const char* name;
    std::string bytes;
    const char* last;
    int node;
  } cases[] = {
      {"NODE3/DORINFO3.DEF", kDorinfo, "DORINFO", 3},
      {"NODE1/door32.sys", kDoor32, "Door32", 5},
      {"NODE2/DOOR.SYS", DoorSys(), "Doorsys", 6},
      {"NODE4/caller.drop", kDoor32, "Door32", 5},
      {"NODE4/other.drop", DoorSys(), "Doorsys", 6},
      {"NODE4/third.drop", kDorinfo, "DORINFO", 0},
      // The name counts before the content.
      {"NODE5/DOOR.SYS", kDoor32, "", 0},
  };
  for (const auto& c : cases) {
    DoorFixture g;
    g.board.Write(c.name, c.bytes);
    // A host path, named in another case than the file's.
    g.door.dropFileName = g.board.Host(c.name);
    ReadDropFile(g.door);
    EXPECT_EQ(g.door.state.userLastName, c.last) << c.name;
    EXPECT_EQ(g.door.state.node, c.node) << c.name;
  }
  // A DOS path serves as well.
  f.board.Write("NODE3/DORINFO3.DEF", kDorinfo);
  // Directory and file are both found although the board has them in capitals.
  f.door.dropFileName = "c:\\node3\\dorinfo3.def";
  ReadDropFile(f.door);
  EXPECT_EQ(f.door.state.node, 3);
}

TEST_F(DropFileChoiceRead, ANamedFileThatIsMissingOrEmptyEndsTheDoor) {
  // One name is missing from the board and the other is an empty file; the message is the same for
  // both, with the path as it was given.
  for (const char* name : {"C:\\NODE2\\DOOR32.SYS", "C:\\NODE2\\DOOR.SYS"}) {
    DoorFixture g;
    g.board.Write("NODE2/DOOR.SYS", "");
    g.board.Write("BBS/DORINFO1.DEF", kDorinfo);  // not looked for once a file is named
    g.door.state.boardDirectory = "C:\\BBS";
    g.console.SetTextWindow(1, 25);
    g.door.dropFileName = name;
    EXPECT_TRUE(g.Ends([&] { ReadDropFile(g.door); })) << name;
    const std::string message = std::string("Could not find ") + name + ".  Exiting back to BBS!";
    EXPECT_EQ(g.logged, std::vector<std::string>{message});
    EXPECT_EQ(g.door.startFailure, std::vector<std::string>{message});
    EXPECT_EQ(g.clock.sleeps, std::vector<int>{3});
    // An empty one is deleted.
    EXPECT_EQ(g.board.Exists("NODE2/DOOR.SYS"), name == std::string("C:\\NODE2\\DOOR32.SYS"));
  }
}

TEST_F(DropFileChoiceRead, AFileThatCannotBeReadWholeEndsTheDoorSayingWhy) {
  // A sparse file far beyond any drop file: never read.
  f.board.Write("NODE1/DOOR32.SYS", "");
  // 50 shifted by 30 bits is 53687091200 bytes, the size the message must show. The LL is needed
  // because that does not fit in an int. Truncate only sets the length, so the disk does not have
  // to hold the data.
  ASSERT_EQ(truncate(f.board.Host("NODE1/DOOR32.SYS").c_str(), 50LL << 30), 0);
  f.door.dropFileName = "C:\\NODE1\\DOOR32.SYS";
  EXPECT_TRUE(f.Ends([&] { ReadDropFile(f.door); }));
  const std::vector<std::string> expected = {
      "Could not read C:\\NODE1\\DOOR32.SYS.  Exiting back to BBS!",
      "  C:\\NODE1\\DOOR32.SYS holds 53687091200 bytes, more than a drop file's 65536",
  };
  // The first entry says which file failed and the second why, with the limit of 65536 bytes.
  EXPECT_EQ(f.door.startFailure, expected);
  EXPECT_EQ(f.logged.size(), 2u);
  EXPECT_EQ(f.clock.sleeps, std::vector<int>{3});
  // A file too large is left in place, unlike an empty one, which is deleted.
  EXPECT_TRUE(f.board.Exists("NODE1/DOOR32.SYS"));
}

TEST_F(DropFileChoiceRead, NoneInTheBoardDirectoryIsThePartsMessage) {
  EXPECT_TRUE(f.Ends([&] { ReadDropFile(f.door); }));
  // With three names searched for, the message still speaks of Dorinfo1.def, the first of them.
  EXPECT_EQ(f.door.startFailure, std::vector<std::string>{"Could not find Dorinfo1.def.  Exiting back to BBS!"});
  EXPECT_EQ(f.ScreenText(), "");  // cleared after the wait
}

}  // namespace
}  // namespace kestal
