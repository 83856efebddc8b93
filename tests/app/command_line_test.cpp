#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

RunOptions OptionsFor(const std::string& rawTail) {
  std::vector<std::string> words;
  splitCommandLine(CommandTail({rawTail}), words);
  return ReadOptions(words);
}

TEST(CommandLine, TailSkipsLeadingBlanksAndUpperCases) {
  EXPECT_EQ(CommandTail({"  my.ctl", "/l "}), "MY.CTL /L ");
  EXPECT_EQ(CommandTail({}), "");
  EXPECT_EQ(CommandTail({"a\tb"}), "A\tB");
}

TEST(CommandLine, SplitterKeepsEmptyWordsAndStopsAtEleven) {
  std::vector<std::string> words;
  EXPECT_EQ(splitCommandLine("", words), 0);
  EXPECT_EQ(words, std::vector<std::string>{""});

  EXPECT_EQ(splitCommandLine("A  B ", words), 3);
  EXPECT_EQ(words, (std::vector<std::string>{"A", "", "B", ""}));

  EXPECT_EQ(splitCommandLine("1 2 3 4 5 6 7 8 9 10 11 12 13", words), 10);
  EXPECT_EQ(words.back(), "11");
}

TEST(CommandLine, OptionFlags) {
  RunOptions none = OptionsFor("");
  EXPECT_FALSE(none.localMode || none.sortOnly || none.autoDescribe || none.convertArchives ||
               none.noBackup || none.noSort || none.useExclusions || none.singleArea);
  EXPECT_EQ(none.controlFileName, "KESTAL.CTL");

  RunOptions all = OptionsFor("-l /s /a -c /n /x /e /q /SX");
  EXPECT_TRUE(all.localMode && all.sortOnly && all.autoDescribe && all.convertArchives &&
              all.noBackup && all.noSort && all.useExclusions);
  EXPECT_FALSE(all.singleArea);
}

TEST(CommandLine, SingleAreaPath) {
  struct Case {
    const char* tail;
    const char* path;
  } cases[] = {
      {"/F-C:\\FILES\\UPLOAD\\", "C:\\FILES\\UPLOAD"},
      {"/F:C:\\X", "C:\\X"},
      {"/FC:\\X", "C:\\X"},  // the separator left out before a drive
      {"/fd:\\files\\one\\", "D:\\FILES\\ONE"},
      {"/FCC:\\X", "C:\\X"},  // a letter without a colon is the separator
      {"/F", ""},
      {"/F-", ""},
      {"/f-d:\\files\\misc", "D:\\FILES\\MISC"},
  };
  for (const Case& c : cases) {
    RunOptions options = OptionsFor(c.tail);
    EXPECT_TRUE(options.singleArea) << c.tail;
    EXPECT_EQ(options.singleAreaPath, c.path) << c.tail;
  }
}

TEST(CommandLine, ControlFileName) {
  struct Case {
    std::string tail;
    const char* name;
  } cases[] = {
      {"MY.CTL /L", "MY.CTL"},
      {"A.CTL B.CTL", "B.CTL"},
      {"MY.CTL  /L", "KESTAL.CTL"},  // the empty second word clears the name
      {"MY.CTL ", "KESTAL.CTL"},     // so does a trailing blank
      {"my.ctl", "MY.CTL"},
  };
  for (const Case& c : cases) EXPECT_EQ(OptionsFor(c.tail).controlFileName, c.name) << c.tail;
}

TEST(CommandLine, ControlFileNamedOnlyByABareWordThatStays) {
  EXPECT_FALSE(OptionsFor("/L").controlFileNamed);
  EXPECT_TRUE(OptionsFor("/L NOPE.CTL").controlFileNamed);
  EXPECT_TRUE(OptionsFor("KESTAL.CTL").controlFileNamed);
  EXPECT_FALSE(OptionsFor("MY.CTL  /L").controlFileNamed);
}

TEST(CommandLine, HelpAndVersionAnywhereAmongTheArguments) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(FindHostOption(Args{"/L", "/A"}), HostOption::kNone);
  EXPECT_EQ(FindHostOption(Args{"--version", "/L"}), HostOption::kVersion);
  EXPECT_EQ(FindHostOption(Args{"/L", "--Version"}), HostOption::kVersion);
  EXPECT_EQ(FindHostOption(Args{"/L", "/S", "--help"}), HostOption::kHelp);
  EXPECT_EQ(FindHostOption(Args{"--help", "--version"}), HostOption::kHelp);
  EXPECT_EQ(FindHostOption(Args{"--version", "--help"}), HostOption::kVersion);
  EXPECT_EQ(FindHostOption(Args{"-help", "/--help", "?"}), HostOption::kNone);
}

TEST(CommandLine, OnlyElevenWordsAreRead) {
  RunOptions options = OptionsFor("1 2 3 4 5 6 7 8 9 10 11 /L");
  EXPECT_FALSE(options.localMode);
  EXPECT_EQ(options.controlFileName, "11");
}

TEST(CommandLine, HelpScreenTexts) {
  std::vector<std::string> lines = HelpScreenLines();
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0].rfind("Kestal - Version 1.70", 0), 0u);
  EXPECT_EQ(lines[3], "Command line options");
  EXPECT_EQ(lines[9], "/F - drive:\\path:     Will skip FLSEARCH.CTL and work only with the");
  EXPECT_EQ(lines[18], "Press any key");
}

}  // namespace
}  // namespace kestal
