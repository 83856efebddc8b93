/*
 * Checks how the text of an area list becomes an AreaTable and how BackupListings copies an area's
 * FILES.BBS to FILES.BAK. Some tests hand the list text straight to ReadAreaList; the others work
 * on a file system made from a TempBoard, where C:\A\FILES.BBS is the board's A/FILES.BBS. Results
 * are read from the table, from what the FakeOperator recorded and from the files left on the
 * board.
 */
#include "app/area_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

TEST(AreaList, ItemsSplitAtTheFirstBlank) {
  FakeOperator op;
  AreaTable areas;
  // The first path loses its closing backslash, and the underscores of its description become
  // blanks. PRIVATE is excluded and the empty line makes no area. A comma ends an item as a line
  // end does, so "Utilities, misc" gives the description "Utilities" and a further area "misc";
  // five areas remain.
  ReadAreaList(
      "C:\\FILES\\MISC\\ Misc_Files_and_Stuff\r\nC:\\FILES\\PRIVATE Secret\r\nC:\\FILES\\NEW\r\n"
      "C:\\FILES\\UTIL Utilities, misc\r\n\r\nC:\\FILES\\TWO  blanks_\r\n",
      {"C:\\FILES\\PRIVATE"}, 4, op, areas);
  ASSERT_EQ(areas.size(), 5u);
  EXPECT_EQ(areas[0].path, "C:\\FILES\\MISC");
  EXPECT_EQ(areas[0].description, "Misc Files and Stuff");
  EXPECT_EQ(areas[0].headerLines, 4);
  EXPECT_EQ(areas[1].path, "C:\\FILES\\NEW");
  EXPECT_EQ(areas[1].description, "");
  EXPECT_EQ(areas[2].path, "C:\\FILES\\UTIL");
  EXPECT_EQ(areas[2].description, "Utilities");
  EXPECT_EQ(areas[3].path, "misc");
  // Just the first of the two blanks separates; the second stays, and the underscore becomes the
  // closing blank.
  EXPECT_EQ(areas[4].description, " blanks ");
}

TEST(AreaList, ExclusionsAreExact) {
  // A closing backslash is dropped, but case and a closing blank are kept, and "---" ends the
  // list, so AFTER is not excluded.
  std::string ecl = "C:\\FILES\\PRIVATE\\\r\nc:\\files\\other\r\nC:\\FILES\\X \r\n---\r\nC:\\FILES\\AFTER\r\n";
  std::vector<std::string> exclusions = ReadExclusionList(ecl);
  EXPECT_EQ(exclusions, (std::vector<std::string>{"C:\\FILES\\PRIVATE", "c:\\files\\other", "C:\\FILES\\X "}));

  FakeOperator op;
  AreaTable areas;
  ReadAreaList("C:\\FILES\\PRIVATE\r\nC:\\FILES\\OTHER\r\nC:\\FILES\\X\r\nC:\\FILES\\AFTER\r\n", exclusions, 0, op,
               areas);
  // PRIVATE alone matches: "c:\files\other" differs from the area's path in case, and "C:\FILES\X
  // " by its blank.
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].path, "C:\\FILES\\OTHER");
}

// A DOS program held 99 areas and 49 exclusions; every line given is kept,
// and excluded lines are left out wherever they stand.
TEST(AreaList, HoldsEveryAreaAndExclusion) {
  std::string list, ecl;
  std::vector<std::string> exclusions, kept;
  for (int i = 0; i < 150; ++i) list += "C:\\A" + std::to_string(i) + "\r\n";
  // Excludes the even numbers from 0 to 118. The 75 odd areas and the 15 even ones from 120 on
  // must remain, in list order.
  for (int i = 0; i < 60; ++i) {
    ecl += "C:\\A" + std::to_string(2 * i) + "\r\n";
    exclusions.push_back("C:\\A" + std::to_string(2 * i));
  }
  for (int i = 0; i < 150; ++i) {
    if (i % 2 == 1 || i >= 120) kept.push_back("C:\\A" + std::to_string(i));
  }
  EXPECT_EQ(ReadExclusionList(ecl), exclusions);
  FakeOperator op;
  AreaTable areas;
  ReadAreaList(list, exclusions, 0, op, areas);
  std::vector<std::string> paths;
  for (const FileArea& area : areas) paths.push_back(area.path);
  EXPECT_EQ(paths, kept);
}

TEST(AreaList, EscWhileReadingEndsTheRun) {
  FakeOperator op;
  op.EscAfter(1);
  AreaTable areas;
  EXPECT_THROW(ReadAreaList("C:\\A\r\nC:\\B\r\nC:\\C\r\n", {}, 0, op, areas), RunEnd);
  EXPECT_TRUE(op.exited);
  // The table belongs to the caller and is filled as reading goes, so the area taken before ESC is
  // still there after the throw.
  EXPECT_EQ(areas.size(), 1u);
}

TEST(AreaList, MissingListStopsWithoutTheExitScreen) {
  TempBoard board;
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  FakeOperator op;
  RunOptions options;
  SearchPath path;
  path.directories = {"C:\\BBS"};
  EXPECT_THROW(BuildAreaTable(options, *fs, path, {}, op), RunEnd);
  EXPECT_TRUE(op.ended);
  EXPECT_FALSE(op.exited);
  EXPECT_TRUE(op.Showed("FLSEARCH.CTL missing - aborting edit"));

  FakeOperator door(true);
  EXPECT_THROW(BuildAreaTable(options, *fs, path, {}, door), RunEnd);
  EXPECT_TRUE(door.Showed("FLSHEARCH.CTL missing - aborting edit"));
}

TEST(AreaList, SingleAreaNeedsADirectory) {
  TempBoard board;
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  FakeOperator op;
  RunOptions options;
  options.singleArea = true;
  // This is the state that a bare /F leaves: singleArea set and the path empty. The run ends by
  // way of the exit screen, unlike the missing list above.
  EXPECT_THROW(BuildAreaTable(options, *fs, {}, {}, op), RunEnd);
  EXPECT_TRUE(op.exited);
  ASSERT_EQ(op.warnings.size(), 1u);

  options.singleAreaPath = "C:\\FILES\\MISC";
  ControlSettings settings;
  settings.headerLineCount = 2;
  // With no list file and an empty search path, the area can come from the options alone; its
  // header count comes from the settings.
  AreaTable areas = BuildAreaTable(options, *fs, {}, settings, op);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].path, "C:\\FILES\\MISC");
  EXPECT_EQ(areas[0].headerLines, 2);
}

TEST(AreaListBackups, CopiesEveryListingAndPassesOverFailures) {
  TempBoard board;
  // Mixed line ends and a closing 0x1A: the backup has CR LF after each line and no 0x1A, so it is
  // not a byte-for-byte copy.
  board.Write("A/FILES.BBS", "one\r\ntwo\nthree\r\n\x1a");
  board.Write("B/FILES.BAK", "old");
  board.Write("C/FILES.BBS", "x\r\n");
  board.Write("C/FILES.BAK/blocker", "");  // a directory where the backup must go
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  FakeOperator op;
  AreaTable areas{{"C:\\A", "", 0, false}, {"C:\\B", "", 0, false}, {"C:\\C", "", 0, false}};
  RunSummary summary;
  BackupListings(areas, *fs, op, summary);
  EXPECT_EQ(board.Read("A/FILES.BAK"), "one\r\ntwo\r\nthree\r\n");
  // B has no listing, so its old backup must survive, with no heading and no mark on the area.
  EXPECT_EQ(board.Read("B/FILES.BAK"), "old");
  EXPECT_FALSE(areas[0].passedOver);
  EXPECT_FALSE(areas[1].passedOver);
  EXPECT_TRUE(areas[2].passedOver);
  EXPECT_EQ(op.headings, (std::vector<std::string>{"Backing up C:\\A\\FILES.BBS", "Backing up C:\\C\\FILES.BBS"}));
  EXPECT_EQ(op.warnings.size(), 2u);
  EXPECT_EQ(summary.Lines(areas)[3], "  C:\\C: passed over: no backup could be made");
}

TEST(AreaListBackups, LinkedBackupIsWrittenWhereItPoints) {
  TempBoard board;
  board.Write("A/FILES.BBS", "one\r\n");
  board.Write("KEEP/A.BAK", "old\r\n");
  std::filesystem::create_symlink("../KEEP/A.BAK", board.Host("A/FILES.BAK"));
  board.Write("B/FILES.BBS", "two\r\n");
  std::filesystem::create_symlink("../KEEP/NONE/B.BAK", board.Host("B/FILES.BAK"));  // leads nowhere
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  FakeOperator op;
  AreaTable areas{{"C:\\A", "", 0, false}, {"C:\\B", "", 0, false}};
  RunSummary summary;
  BackupListings(areas, *fs, op, summary);
  // A new file put in place of the link would leave KEEP/A.BAK with the old text, so the link and
  // its target are both checked.
  EXPECT_TRUE(std::filesystem::is_symlink(board.Host("A/FILES.BAK")));
  EXPECT_EQ(board.Read("KEEP/A.BAK"), "one\r\n");
  EXPECT_FALSE(areas[0].passedOver);
  // Written nowhere else: the link stays as it was, and the area waits for it.
  EXPECT_TRUE(std::filesystem::is_symlink(board.Host("B/FILES.BAK")));
  EXPECT_FALSE(board.Exists("KEEP/NONE"));
  EXPECT_TRUE(areas[1].passedOver);
  ASSERT_EQ(op.warnings.size(), 2u);
  EXPECT_NE(op.warnings[0].find("C:\\B\\FILES.BAK"), std::string::npos) << op.warnings[0];
  EXPECT_EQ(op.warnings[1], "No backup of C:\\B\\FILES.BBS - the area is passed over in this run.");
}

// Where the run first meets an area it cannot reach, the area is named with the
// reason, once; an area whose listing is there but unreadable is passed over.
TEST(AreaListBackups, UnreachableAreasAreNamedOnce) {
  TempBoard board;
  board.MakeDir("EMPTY");
  board.MakeDir("ODD/FILES.BBS");
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  FakeOperator op;
  AreaTable areas{{"C:\\EMPTY", "", 0, false},
                  {"c:\\gone", "", 0, false},
                  {"Q:\\FILES", "", 0, false},
                  {"C:\\ODD", "", 0, false}};
  RunSummary summary;
  BackupListings(areas, *fs, op, summary);
  // The operator and the table carry over from the first pass, so the three warnings below are the
  // total of both passes.
  BackupListings(areas, *fs, op, summary);
  EXPECT_EQ(op.warnings, (std::vector<std::string>{
                             "Cannot open directory c:\\gone: No such file or directory",
                             "Cannot open directory Q:\\FILES: drive Q: is not mapped (set KESTAL_DRIVE_Q)",
                             "Cannot open C:\\ODD\\FILES.BBS: Is a directory - the area is passed over in this run.",
                         }));
  EXPECT_TRUE(op.headings.empty());
  EXPECT_FALSE(areas[0].passedOver);  // a missing listing is the check's business
  // An unreachable directory is warned about but not marked; ODD is marked because its FILES.BBS
  // exists and cannot be read.
  EXPECT_FALSE(areas[1].passedOver);
  EXPECT_FALSE(areas[2].passedOver);
  EXPECT_TRUE(areas[3].passedOver);
}

}  // namespace
}  // namespace kestal
