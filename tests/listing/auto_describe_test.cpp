/*
 * Follows the descriptions of the pattern table from text to finished entry. Rules() writes the
 * table to disk and loads it; Describe() expands the rules against an area's files into a list of
 * names and descriptions, then looks one name up in that list and formats each match. The order of
 * the rules decides which description wins, so most cases turn on order. The list stays in autos_
 * after each call, where a test can look at it directly.
 */
#include "listing/auto_describe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

class AutoDescribeTest : public ::testing::Test {
 protected:
  AutoDescribeTest() : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_) {
    one_.path = "C:\\FILES\\ONE";
    two_.path = "C:\\FILES\\TWO";
    board_.MakeDir("FILES/ONE");
    board_.MakeDir("FILES/TWO");
  }

  ListingContext Context() { return ListingContext{*fs_, dos_, op_, {}, "", fs_->CurrentDirectory(), {}}; }

  std::vector<DescriptionRule> Rules(const std::string& text) {
    board_.Write("BBS/KESTAL.FDS", text);
    return LoadDescriptionRules(*fs_, std::string("C:\\BBS\\KESTAL.FDS"));
  }

  // The entries an unlisted `name` of `area` gets: one for each match, in
  // order, each under the name as the match found it.
  std::vector<std::string> Describe(const FileArea& area, const std::vector<DescriptionRule>& rules,
                                    const std::string& name) {
    ListingContext ctx = Context();
    // The list is built anew for each call and replaces the last one, so nothing found in another
    // area can remain. The matches are pointers, and their texts are copied out before a later
    // call replaces the list.
    autos_ = BuildAutoDescriptions(ctx, area, rules, fs_->ListFiles(area.path));
    std::vector<std::string> texts;
    for (const AutoDescription* match : MatchAutoDescriptions(autos_, name)) {
      texts.push_back(FormatNewEntry(match->name, match->description));
    }
    return texts;
  }

  // The order of these members matters: fs_ is made from board_'s environment, and dos_ is made
  // from *fs_.
  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  FakeOperator op_;
  FileArea one_;
  FileArea two_;
  AutoDescriptions autos_;
};

TEST_F(AutoDescribeTest, RulesAreSplitAtTheFirstBlankAndEndAtDashes) {
  // The first line splits into *.ZIP and "Zip file", with the blanks on both sides of the
  // description dropped. A line that starts with a blank has an empty pattern, and an empty line
  // becomes a rule with nothing in it. The dashes end the table, so *.ARC is not read and four
  // rules remain.
  auto rules = Rules("*.ZIP  Zip file  \r\nREADME.TXT\r\n  leading blank\r\n\r\n---\r\n*.ARC  Arc file\r\n");
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].pattern, "*.ZIP");
  EXPECT_EQ(rules[0].description, "Zip file");
  EXPECT_EQ(rules[1].pattern, "README.TXT");
  EXPECT_EQ(rules[1].description, "");
  EXPECT_EQ(rules[2].pattern, "");
  EXPECT_EQ(rules[2].description, "leading blank");
  EXPECT_EQ(rules[3].pattern, "");

  // No table named and a table that is not there both give an empty set of rules, not an error.
  EXPECT_TRUE(LoadDescriptionRules(*fs_, std::nullopt).empty());
  EXPECT_TRUE(LoadDescriptionRules(*fs_, std::string("C:\\BBS\\NONE.FDS")).empty());
}

TEST_F(AutoDescribeTest, ThirtyRulesAllApply) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "R" + std::to_string(i) + ".ZIP rule " + std::to_string(i) + "\r\n";
  auto rules = Rules(text);
  ASSERT_EQ(rules.size(), 30u);
  EXPECT_EQ(rules.back().pattern, "R30.ZIP");
  board_.Write("FILES/ONE/R26.ZIP", "x");
  board_.Write("FILES/ONE/R30.ZIP", "x");
  EXPECT_EQ(Describe(one_, rules, "R26.ZIP"), std::vector<std::string>{"R26.ZIP      rule 26"});
  EXPECT_EQ(Describe(one_, rules, "R30.ZIP"), std::vector<std::string>{"R30.ZIP      rule 30"});
}

TEST_F(AutoDescribeTest, FirstRuleInTableOrderWins) {
  board_.Write("FILES/ONE/A1.ZIP", "x");
  // NOTHING.* finds no file and adds nothing to the list. A1.ZIP fits both other rules, and the
  // search ends at *.ZIP, the first with a description.
  auto rules = Rules("NOTHING.*  Matches nothing\r\n*.ZIP  Zip file\r\nA*.*  Starts with A\r\n");
  EXPECT_EQ(Describe(one_, rules, "A1.ZIP"), std::vector<std::string>{"A1.ZIP       Zip file"});
  // Blanks around the looked-up name are ignored, and the entry takes the name from the match,
  // without them.
  EXPECT_EQ(Describe(one_, rules, " A1.ZIP "), std::vector<std::string>{"A1.ZIP       Zip file"});
}

TEST_F(AutoDescribeTest, EmptyDescriptionLetsALaterRuleAddAnotherEntry) {
  board_.Write("FILES/ONE/README.TXT", "x");
  board_.Write("FILES/ONE/ABCDEFGHIJKLM.TXT", "x");
  // README.TXT matches its own rule first, but without a description the search goes on to *.TXT
  // and gives a second entry. For the long name *.TXT comes first and ends the search, so the bare
  // rule after it adds nothing. That name is longer than the 12 columns for names, so a single
  // blank follows it.
  auto rules = Rules("README.TXT\r\n*.TXT Text\r\nABCDEFGHIJKLM.TXT\r\n");
  EXPECT_EQ(Describe(one_, rules, "README.TXT"),
            (std::vector<std::string>{"README.TXT   ", "README.TXT   Text"}));
  EXPECT_EQ(Describe(one_, rules, "ABCDEFGHIJKLM.TXT"), (std::vector<std::string>{"ABCDEFGHIJKLM.TXT Text"}));
}

TEST_F(AutoDescribeTest, EmptyPatternMatchesNothing) {
  board_.Write("FILES/ONE/A.ZIP", "x");
  // The blank in front makes this a rule with an empty pattern and the description "Everything".
  auto rules = Rules(" Everything\r\n");
  EXPECT_TRUE(Describe(one_, rules, "A.ZIP").empty());
}

TEST_F(AutoDescribeTest, NoMatchIsCarriedToTheNextArea) {
  board_.Write("FILES/ONE/X.ZIP", "x");
  auto rules = Rules("X.ZIP  From area one\r\n");
  EXPECT_EQ(Describe(one_, rules, "X.ZIP").size(), 1u);
  // Area TWO has no X.ZIP at all: the list is rebuilt and finds nothing.
  EXPECT_TRUE(Describe(two_, rules, "X.ZIP").empty());
  EXPECT_TRUE(autos_.list.empty());
}

// A pattern that names a directory is a directory search of its own (GETFILES),
// relative to the area, and gives bare names.
TEST_F(AutoDescribeTest, PatternWithADirectorySearchesThere) {
  board_.Write("FILES/ONE/SUB/A.ZIP", "x");
  board_.Write("FILES/ONE/SUB/B.ARC", "x");
  board_.Write("FILES/ONE/A.ZIP", "x");
  // A.ZIP lies in the area and in SUB. The rule looks only in SUB and skips B.ARC there, so the
  // list holds one match, named without SUB.
  auto rules = Rules("SUB\\*.ZIP  From SUB\r\n");
  EXPECT_EQ(Describe(one_, rules, "A.ZIP"), std::vector<std::string>{"A.ZIP        From SUB"});
  ASSERT_EQ(autos_.list.size(), 1u);
  EXPECT_EQ(autos_.list[0].name, "A.ZIP");
  // A directory that does not exist gives no matches and does not stop the run.
  EXPECT_TRUE(Describe(one_, Rules("NOWHERE\\*.*  None\r\n"), "A.ZIP").empty());
}

TEST_F(AutoDescribeTest, EveryMatchIsKept) {
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ZIP", i);
    board_.Write(std::string("FILES/ONE/") + name, "");
  }
  auto rules = Rules("*.ZIP Zip file\r\nF0599.* Last\r\n");
  EXPECT_EQ(Describe(one_, rules, "F0599.ZIP"), std::vector<std::string>{"F0599.ZIP    Zip file"});
  // 600 matches of *.ZIP and one of F0599.*. F0599.ZIP is in the list twice, but its *.ZIP match
  // comes first and has a description, so "Last" is kept in the list and not used.
  EXPECT_EQ(autos_.list.size(), 601u);
  EXPECT_EQ(autos_.list[0].name, "F0000.ZIP");  // directory order within a rule
  EXPECT_EQ(autos_.list[600].description, "Last");
}

}  // namespace
}  // namespace kestal
