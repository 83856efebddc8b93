// Support-file search and the control file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "app/area_list.h"
#include "app/control_file.h"
#include "app/search_path.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

// The name of the variable selects the rules in BuildSearchPath: KESTAL_PATH is read as a DOS path
// with ";" between directories, PATH as a host path with ":".
Environment EnvWith(const std::string& name, const std::string& value) {
  Environment env;
  env.Set(name, value);
  return env;
}

TEST(SearchPathTest, DosPathRules) {
  // Empty items are dropped, and so is UTIL, which has no drive; a closing backslash is cut. Five
  // items leave three directories.
  SearchPath path = BuildSearchPath(EnvWith("KESTAL_PATH", "C:\\DOS;C:\\BBS\\;;UTIL;D:\\UTIL"));
  EXPECT_EQ(path.directories, (std::vector<std::string>{"C:\\DOS", "C:\\BBS", "D:\\UTIL"}));
  path.Append("C:\\BOARD");
  EXPECT_EQ(path.directories.back(), "C:\\BOARD");
}

TEST(SearchPathTest, HostPath) {
  SearchPath host = BuildSearchPath(EnvWith("PATH", "/usr/bin/:/bin::/opt/x"));
  // The same cleaning under host rules: the closing slash of /usr/bin/ goes, and the empty item
  // between the two colons is skipped.
  EXPECT_EQ(host.directories, (std::vector<std::string>{"/usr/bin", "/bin", "/opt/x"}));
}

// Runs each test from inside the board's CWD directory, because the searches look in the current
// directory as well as along the path.
class SupportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    board.MakeDir("CWD");
    // An assertion, not an expectation: if the change failed, the test would search whatever
    // directory the process was started in.
    ASSERT_EQ(chdir(board.Host("CWD").c_str()), 0);
    fs = MakeHostFileSystem(board.env());
    path.directories = {"C:\\ONE", "C:\\TWO", "C:\\THREE"};
  }
  // The current directory belongs to the whole process. This steps out of the board while it still
  // exists, since TearDown runs before the fixture's members are destroyed.
  void TearDown() override { (void)chdir("/"); }
  TempBoard board;
  std::unique_ptr<FileSystem> fs;
  SearchPath path;
};

TEST_F(SupportFiles, ControlFileFirstMatchSupportFileLastMatch) {
  // Both searches give TWO, but by opposite rules: the control file is in TWO and THREE and the
  // first wins, the support file is in ONE and TWO and the last wins.
  board.Write("TWO/KESTAL.CTL", "x");
  board.Write("THREE/KESTAL.CTL", "x");
  board.Write("ONE/KESTAL.FDS", "x");
  board.Write("TWO/KESTAL.FDS", "x");
  EXPECT_EQ(FindControlFile(*fs, path, "KESTAL.CTL"), "C:\\TWO\\KESTAL.CTL");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.FDS"), "C:\\TWO\\KESTAL.FDS");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.CNV"), std::nullopt);

  // The current directory beats the whole path for both kinds, and the result is then the bare
  // name. kestal.fds is found although it was asked for in upper case.
  board.Write("CWD/KESTAL.CTL", "x");
  board.Write("CWD/kestal.fds", "x");
  EXPECT_EQ(FindControlFile(*fs, path, "KESTAL.CTL"), "KESTAL.CTL");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.FDS"), "KESTAL.FDS");
}

TEST_F(SupportFiles, WhyAControlFileThatIsThereCannotBeUsed) {
  EXPECT_EQ(WhyNoControlFile(*fs, path, "NOPE.CTL"), "");  // nothing at all under the name
  board.MakeDir("TWO/DIR.CTL");
  EXPECT_EQ(WhyNoControlFile(*fs, path, "DIR.CTL"), "The control file C:\\TWO\\DIR.CTL is a directory");
  // The link exists under the name but its target does not, so this gives a reason, whereas a name
  // with nothing behind it gives an empty string.
  ASSERT_EQ(symlink("nowhere", board.Host("CWD/LINK.CTL").c_str()), 0);
  EXPECT_EQ(WhyNoControlFile(*fs, path, "LINK.CTL"), "Cannot open LINK.CTL: No such file or directory");
}

TEST(ControlFile, ReadsLinesNumbersAndIgnoredNames) {
  ControlSettings s;
  // Three text lines come first, then eight numbers split by commas, blanks or line ends: 0, 3, 1
  // 2 3, 4 5 6. The second is the header count, the rest two sets of foreground, background and
  // border. The names after them are upper-cased, a comma inside quotes does not split, and "---"
  // ends the list.
  ControlFileResult r = ParseControlFile(
      "C:\\BBS\r\nMy Board \r\nunused\r\n0\r\n3\r\n1,2,3\r\n4 5 6\r\nFILES.BBS, readme.txt\r\n\"a, b\"\r\n---\r\nLATER\r\n",
      "KESTAL.CTL", s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.boardDirectory, "C:\\BBS");
  EXPECT_EQ(s.boardName, "My Board ");
  EXPECT_EQ(s.headerLineCount, 3);
  EXPECT_EQ(s.normalColours.foreground, 1);
  EXPECT_EQ(s.normalColours.border, 3);
  EXPECT_EQ(s.highlightColours.background, 5);
  EXPECT_EQ(s.ignoredFiles, (std::vector<std::string>{"FILES.BBS", "README.TXT", "A, B"}));
}

// The tables that a DOS program held in fixed room (areas 99, exclusions 49,
// ignored names 50, search directories 25) hold every line they are given.
TEST(SupportTables, HoldEveryLinePastTheirOldLimits) {
  // Each table is given `lines` items "C:\L0", "C:\L1", ..., one a line (";"
  // between them in a DOS PATH), and gives back what it holds.
  auto joined = [](const std::vector<std::string>& items, const char* separator) {
    // The separator follows the last item too, so each reader also has to cope with a closing line
    // end or ";" without adding an empty item.
    std::string text;
    for (const std::string& item : items) text += item + separator;
    return text;
  };
  struct Case {
    const char* table;
    int lines;
    std::function<std::vector<std::string>(const std::vector<std::string>&)> held;
  } cases[] = {
      {"area list", 120,
       [&](const std::vector<std::string>& items) {
         FakeOperator op;
         AreaTable areas;
         ReadAreaList(joined(items, "\r\n"), {}, 0, op, areas);
         std::vector<std::string> paths;
         for (const FileArea& area : areas) paths.push_back(area.path);
         return paths;
       }},
      {"exclusion list", 60, [&](const std::vector<std::string>& items) { return ReadExclusionList(joined(items, "\r\n")); }},
      {"ignored names", 60,
       [&](const std::vector<std::string>& items) {
         ControlSettings s;
         // The seven lines before the items are the three text lines and the eight numbers;
         // without them the first items would be read as settings.
         EXPECT_TRUE(ParseControlFile("C:\\BBS\r\nB\r\nx\r\n0\r\n0\r\n7,0,0\r\n0,7,0\r\n" + joined(items, "\r\n"), "K", s).ok);
         return s.ignoredFiles;
       }},
      {"search directories", 30,
       [&](const std::vector<std::string>& items) {
         // The items carry a drive because a DOS path drops directories without one.
         return BuildSearchPath(EnvWith("KESTAL_PATH", joined(items, ";"))).directories;
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items;
    for (int i = 0; i < c.lines; ++i) items.push_back("C:\\L" + std::to_string(i));
    // Comparing whole vectors checks the order as well as the number of items.
    EXPECT_EQ(c.held(items), items) << c.table;
  }
}

TEST(ControlFile, ColourFallbacks) {
  struct Case {
    Colours normal, highlight, wantNormal, wantHighlight;
  } cases[] = {
      {{7, 7, 0}, {0, 7, 0}, {7, 0, 0}, {0, 7, 0}},
      {{1, 1, 3}, {0, 7, 0}, {7, 0, 3}, {0, 7, 0}},
      {{7, 0, 0}, {4, 4, 0}, {7, 0, 0}, {0, 7, 0}},
  };
  for (const Case& c : cases) {
    ControlSettings s;
    s.normalColours = c.normal;
    s.highlightColours = c.highlight;
    ApplyColourFallbacks(s);
    EXPECT_EQ(s.normalColours.foreground, c.wantNormal.foreground);
    EXPECT_EQ(s.normalColours.background, c.wantNormal.background);
    EXPECT_EQ(s.normalColours.border, c.wantNormal.border);
    EXPECT_EQ(s.highlightColours.foreground, c.wantHighlight.foreground);
    EXPECT_EQ(s.highlightColours.background, c.wantHighlight.background);
  }
}

TEST(ControlFile, FaultsNameTheFileTheLineAndWhatWasExpected) {
  struct Case {
    const char* data;
    const char* message;
  } cases[] = {
      {"C:\\BBS\r\nB\r\nx\r\n0\r\n3\r\n7,0\r\n", "KESTAL.CTL ends before its eight numbers: the normal border colour was expected"},
      {"C:\\BBS\r\nB\r\nx\r\n0\r\nlots\r\n", "KESTAL.CTL, line 5: the header-line count was expected (a whole number from -32768 to 32767), not \"lots\""},
      {"C:\\BBS\r\nB\r\nx\r\n0\r\n3\r\n7,0,0\r\n0,99999,0\r\n", "KESTAL.CTL, line 7: the highlight background colour was expected (a whole number from -32768 to 32767), not \"99999\""},
      {"C:\\BBS\r\n", "KESTAL.CTL ends after line 1: line 2 and eight numbers were expected"},
  };
  for (const Case& c : cases) {
    ControlSettings s;
    ControlFileResult r = ParseControlFile(c.data, "KESTAL.CTL", s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
  }
}

TEST_F(SupportFiles, MissingControlFileKeepsDefaults) {
  ControlSettings s;
  // No control file at all is a success and leaves the defaults of ControlSettings, grey on black
  // and the reverse for the highlight.
  ASSERT_TRUE(ReadControlFile(*fs, std::nullopt, s).ok);
  EXPECT_EQ(s.boardDirectory, "");
  EXPECT_EQ(s.headerLineCount, 0);
  EXPECT_EQ(s.normalColours.foreground, 7);
  EXPECT_EQ(s.highlightColours.background, 7);
}

}  // namespace
}  // namespace kestal
