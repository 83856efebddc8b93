/*
 * Checks how CommandTail joins arguments into one upper-cased string and how SplitCommandLine cuts
 * it at blanks.
 */
#include "app/command_tail.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(CommandTail, TailSkipsLeadingBlanksAndUpperCases) {
  EXPECT_EQ(CommandTail({"  my.ctl", "/l "}), "MY.CTL /L ");
  EXPECT_EQ(CommandTail({}), "");
  EXPECT_EQ(CommandTail({"a\tb"}), "A\tB");
}

TEST(CommandTail, SplitterKeepsEmptyWordsAndStopsAtEleven) {
  std::vector<std::string> words;
  EXPECT_EQ(SplitCommandLine("", words), 0);
  EXPECT_EQ(words, std::vector<std::string>{""});

  // The result is the index of the last word, not the count: four words give 3.
  EXPECT_EQ(SplitCommandLine("A  B ", words), 3);
  EXPECT_EQ(words, (std::vector<std::string>{"A", "", "B", ""}));

  EXPECT_EQ(SplitCommandLine("1 2 3 4 5 6 7 8 9 10 11 12 13", words), 10);
  EXPECT_EQ(words.back(), "11");
}

}  // namespace
}  // namespace kestal
