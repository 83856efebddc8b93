/*
 * Checks the way from command-line words to RunOptions. OptionsFor takes one raw string through
 * CommandTail, SplitCommandLine and ReadOptions, so a test can set the exact blanks between words.
 * ReadCommandLine takes the argument list as a whole and also handles the long options, the
 * notices for words it ignores and the requests for help or version. Most tests are tables of
 * cases that print the arguments when a case fails.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

// The tail goes in as a single argument, so double and closing blanks reach the splitter as
// written. The splitter's return value is not needed, since ReadOptions works from the words.
RunOptions OptionsFor(const std::string& rawTail) {
  std::vector<std::string> words;
  SplitCommandLine(CommandTail({rawTail}), words);
  return ReadOptions(words);
}

TEST(CommandLine, OptionFlags) {
  // An empty tail still splits into one empty word, and the default control file name must come
  // through that.
  RunOptions none = OptionsFor("");
  EXPECT_FALSE(none.localMode || none.sortOnly || none.autoDescribe || none.convertArchives ||
               none.noBackup || none.noSort || none.useExclusions || none.singleArea);
  EXPECT_EQ(none.controlFileName, "KESTAL.CTL");

  // Either "-" or "/" introduces an option, in either case. /q and /SX are unknown and must not
  // disturb the others.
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
  // Giving the default name outright still counts as naming it, so this flag cannot be derived by
  // comparing the name with the default.
  EXPECT_TRUE(OptionsFor("KESTAL.CTL").controlFileNamed);
  EXPECT_FALSE(OptionsFor("MY.CTL  /L").controlFileNamed);
}

using Args = std::vector<std::string>;

TEST(CommandLine, HelpAndVersionAnywhereAmongTheArguments) {
  const struct {
    Args arguments;
    HostOption expected;
  } cases[] = {
      {{"/L", "/A"}, HostOption::kNone},
      {{"--version", "/L"}, HostOption::kVersion},
      {{"/L", "--Version"}, HostOption::kVersion},
      {{"/L", "/S", "--help"}, HostOption::kHelp},
      {{"--help", "--version"}, HostOption::kHelp},
      {{"--version", "--help"}, HostOption::kVersion},
      {{"-help", "/--help"}, HostOption::kNone},
      // The help words, among the others, and "?" only as the whole tail.
      {{"?"}, HostOption::kHelp},
      {{"  ?"}, HostOption::kHelp},
      {{"?", "/L"}, HostOption::kNone},
      {{"? "}, HostOption::kNone},
      {{"/?"}, HostOption::kHelp},
      {{"-?"}, HostOption::kHelp},
      {{"-h", "/L"}, HostOption::kHelp},
      {{"/L", "-H"}, HostOption::kHelp},
      {{"/L", "/h"}, HostOption::kHelp},
      {{"/HX"}, HostOption::kNone},
  };
  for (const auto& c : cases) {
    // Brackets around each argument make the blanks in cases such as "  ?" and "? " visible in a
    // failure message.
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ReadCommandLine(c.arguments).hostOption, c.expected) << shown;
  }
}

TEST(CommandLine, LongOptionsAreTakenOutBeforeTheTailIsSplit) {
  // CommandTail upper-cases what it is given, so a drop file path that went through the tail would
  // lose its case, which matters on a host file system.
  CommandLine line = ReadCommandLine({"--dropfile", "/srv/bbs/node2/Door32.Sys", "/L", "MY.CTL"});
  EXPECT_EQ(line.options.dropFileName, "/srv/bbs/node2/Door32.Sys");  // its case kept
  EXPECT_EQ(line.options.controlFileName, "MY.CTL");
  EXPECT_TRUE(line.options.localMode);
  EXPECT_TRUE(line.options.notices.empty());

  // The word after --dropfile is its value, never the control file's name.
  line = ReadCommandLine({"--DropFile", "node1.def"});
  EXPECT_EQ(line.options.dropFileName, "node1.def");
  EXPECT_EQ(line.options.controlFileName, "KESTAL.CTL");
  EXPECT_FALSE(line.options.controlFileNamed);

  line = ReadCommandLine({"--dropfile=C:\\BBS\\NODE3\\DORINFO3.DEF", "/A"});
  EXPECT_EQ(line.options.dropFileName, "C:\\BBS\\NODE3\\DORINFO3.DEF");
  EXPECT_TRUE(line.options.autoDescribe);
  // The long options are not among the eleven words.
  line = ReadCommandLine({"--dropfile", "x", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "/L"});
  EXPECT_TRUE(line.options.localMode);

  // --dry-run goes with any other option and takes no value.
  line = ReadCommandLine({"/L", "--Dry-Run", "/C", "MY.CTL"});
  EXPECT_TRUE(line.options.dryRun);
  EXPECT_TRUE(line.options.convertArchives);
  EXPECT_EQ(line.options.controlFileName, "MY.CTL");
  EXPECT_FALSE(ReadCommandLine({"/L", "/C"}).options.dryRun);
  // With a value attached the word is no longer the option: dryRun stays false and the notice
  // repeats the word as typed.
  line = ReadCommandLine({"--dry-run=yes", "/L"});
  EXPECT_FALSE(line.options.dryRun);
  EXPECT_EQ(line.options.notices, std::vector<std::string>{"--dry-run=yes is not an option of Kestal; it is ignored"});

  // --diz takes no value: the word after it is the control file's name.
  line = ReadCommandLine({"/L", "--DIZ", "MY.CTL"});
  EXPECT_TRUE(line.options.diz);
  EXPECT_EQ(line.options.controlFileName, "MY.CTL");
  EXPECT_FALSE(ReadCommandLine({"/L", "/A"}).options.diz);
  EXPECT_EQ(ReadCommandLine({"--diz=yes"}).options.notices,
            std::vector<std::string>{"--diz=yes is not an option of Kestal; it is ignored"});
}

TEST(CommandLine, EachWordThatIsNoOptionGetsANotice) {
  const struct {
    Args arguments;
    std::vector<std::string> notices;
  } cases[] = {
      {{"/Z", "/L"}, {"/Z is not an option of Kestal; it is ignored"}},
      {{"/l", "-q", "/SX"},
       {"-q is not an option of Kestal; it is ignored", "/SX is not an option of Kestal; it is ignored"}},
      {{"--dizzy", "--help=yes"},
       {"--dizzy is not an option of Kestal; it is ignored", "--help=yes is not an option of Kestal; it is ignored"}},
      {{"/L", "--dropfile"}, {"--dropfile needs a value (--dropfile PATH); it is ignored"}},
      {{"--dropfile="}, {"--dropfile= needs a value (--dropfile PATH); it is ignored"}},
      {{"/L", "/F-C:\\X", "MY.CTL"}, {}},
  };
  for (const auto& c : cases) {
    const RunOptions options = ReadCommandLine(c.arguments).options;
    EXPECT_EQ(options.notices, c.notices) << c.arguments[0];
  }
  // The run goes on as without the word.
  EXPECT_TRUE(ReadCommandLine({"/Z", "/L"}).options.localMode);
}

TEST(CommandLine, AWordOfTwoSlashesIsTheControlFilesHostPath) {
  const struct {
    Args arguments;
    const char* name;
    size_t notices;
  } cases[] = {
      {{"/L", "/home/bbs/KESTAL.CTL"}, "/home/bbs/KESTAL.CTL", 0},
      {{"/home/bbs/kestal.ctl", "/L"}, "/home/bbs/kestal.ctl", 0},
      {{"/L", "/etc"}, "KESTAL.CTL", 1},        // one slash: an unknown option
      {{"/L/"}, "/L/", 0},                      // not the option /L
      {{"-x/y", "/L"}, "KESTAL.CTL", 1},        // a host path starts with "/"
      {{"/S", "/srv/bbs/A.CTL", "B.CTL"}, "B.CTL", 0},  // a later name replaces it
  };
  for (const auto& c : cases) {
    const RunOptions options = ReadCommandLine(c.arguments).options;
    EXPECT_EQ(options.controlFileName, c.name) << c.arguments[0];
    EXPECT_EQ(options.notices.size(), c.notices) << c.arguments[0];
  }
  EXPECT_TRUE(ReadCommandLine({"/L", "/home/bbs/KESTAL.CTL"}).options.controlFileNamed);
}

TEST(CommandLine, OnlyElevenWordsAreRead) {
  // /L is the twelfth word and is dropped, and the last bare word that was read, "11", becomes the
  // control file name.
  RunOptions options = OptionsFor("1 2 3 4 5 6 7 8 9 10 11 /L");
  EXPECT_FALSE(options.localMode);
  EXPECT_EQ(options.controlFileName, "11");
}

TEST(CommandLine, HelpScreenTexts) {
  std::vector<std::string> lines = HelpScreenLines();
  ASSERT_EQ(lines.size(), 19u);
  // rfind with position 0 finds the text at the very start or not at all, so this is a prefix
  // check; the rest of the line is left open.
  EXPECT_EQ(lines[0].rfind("Kestal - Version 1.70", 0), 0u);
  EXPECT_EQ(lines[3], "Command line options");
  // The option lines come from the same table as the letters ReadOptions takes.
  const std::vector<std::string> options = {
      "/A - Automatic mode:  Uses KESTAL.FDS to assign default descriptions to files.",
      "/E - Exclude mode:    Uses KESTAL.ECL to exclude certain directories",
      "/C - Convert mode:    Convert archive types to defined standard.",
      "                      Uses KESTAL.CNV",
      "/F - drive:\\path:     Will skip FLSEARCH.CTL and work only with the",
      "                      specified file (eg. /F-D:\\FILES\\MISC)",
      "/L - Local mode:      Run in local mode.  Does not require DORINFO1.DEF.",
      "/N - No backup mode:  Will NOT backup FILES.BBS.  Use with CAUTION.",
      "/S - Sort mode:       Sort FILES.BBS only.  No other checking.",
      "/X - No sort mode:    Will NOT sort the FILES.BBS",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 15), options);
  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[16], "Control File (eg. KESTAL.CFG) - Changes the default control file name");
  EXPECT_EQ(lines[18], "Press any key");
}

}  // namespace
}  // namespace kestal
