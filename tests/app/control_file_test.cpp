/*
 * Checks how the text of a control file becomes ControlSettings. ParseControlFile works on a
 * string and takes the file's name just for its messages, so most tests need no disk;
 * ReadControlFile is given a file system and an optional path. ApplyColourFallbacks is a separate
 * step on settings that are already filled, and is tested by setting the colours directly.
 */
#include "app/control_file.h"

#include <gtest/gtest.h>

#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;

TEST(ControlFile, ReadsLinesNumbersAndIgnoredNames) {
  ControlSettings s;
  // The closing blank of the board name is part of the name and must survive, while the blank
  // after the comma in "FILES.BBS, readme.txt" must not.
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

// A DOS program held 50 ignored names; every one given is kept.
TEST(ControlFile, IgnoredNamesHoldEveryItem) {
  // These lines are the smallest complete head of the file: ignored names are read only once three
  // text lines and eight numbers have been taken.
  std::string data = "C:\\BBS\r\nB\r\nx\r\n0\r\n0\r\n7,0,0\r\n0,7,0\r\n";
  std::vector<std::string> want;
  for (int i = 0; i < 60; ++i) {
    data += "N" + std::to_string(i) + "\r\n";
    want.push_back("N" + std::to_string(i));
  }
  ControlSettings s;
  ASSERT_TRUE(ParseControlFile(data, "K", s).ok);
  EXPECT_EQ(s.ignoredFiles, want);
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
    // Fresh settings for each case, so that colours replaced in one row cannot carry over into the
    // next.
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

TEST(ControlFile, MissingControlFileKeepsDefaults) {
  TempBoard board;
  std::unique_ptr<FileSystem> fs = MakeHostFileSystem(board.env());
  ControlSettings s;
  // std::nullopt stands for a search that found nothing, which is no fault: the result is ok and
  // the settings keep their initial values.
  ASSERT_TRUE(ReadControlFile(*fs, std::nullopt, s).ok);
  EXPECT_EQ(s.boardDirectory, "");
  EXPECT_EQ(s.headerLineCount, 0);
  EXPECT_EQ(s.normalColours.foreground, 7);
  EXPECT_EQ(s.highlightColours.background, 7);
}

}  // namespace
}  // namespace kestal
