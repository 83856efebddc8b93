/*
 * Feeds raw description bytes to CleanDescriptionText and checks the lines it keeps along with its
 * two counters. The first test covers line ends, escape sequences and control bytes case by case;
 * the other two cover the limits of ten lines and 256 characters a line.
 */
#include "listing/description_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestal {
namespace {

using Lines = std::vector<std::string>;

TEST(DescriptionTextTest, CleansLikeATextOnScreen) {
  struct Case {
    const char* what;
    // A std::string rather than a char pointer, so that a case can contain NUL bytes.
    std::string bytes;
    Lines lines;
  };
  // Some literals are split, as in "\x07" "B", because a hex escape would otherwise swallow the
  // letter or digit after it. In the tab case "ab" is padded to column 8, "c" stands there, and
  // two tabs carry "d" to column 24. A cursor move with no count, or a count of 0, gives one
  // blank.
  const Case cases[] = {
      {"CR LF, LF and a lone CR end lines", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"trailing blanks and empty lines at both ends go", "\r\n  \r\n Title  \r\nText \r\n\r\n \r\n",
       {" Title", "Text"}},
      {"an empty line inside goes too", "Para one\r\n\r\n   \r\nPara two\r\n", {"Para one", "Para two"}},
      {"colours and other sequences go", "\x1b[1;33mYellow\x1b[0m and \x1b[2Jplain\x1b[K\r\n",
       {"Yellow and plain"}},
      {"a cursor move forward is blanks", "A\x1b[5CB\x1b[CC\x1b[0CD", {"A     B C D"}},
      {"a private or intermediate sequence is no move", "A\x1b[?5CB\x1b[5 CC", {"ABC"}},
      {"a string sequence ends at BEL or ST", "A\x1b]0;title\x07" "B\x1b]2;x\x1b\\C", {"ABC"}},
      {"a stray string opener ends at the line end", "A\x1bPno end\r\nNext", {"A", "Next"}},
      {"ESC with one byte goes; ESC before a line end leaves the line end", "A\x1b" "7B\x1b\r\nC",
       {"AB", "C"}},
      {"a sequence cut by a control byte ends there", "A\x1b[12\r\nB", {"A", "B"}},
      {"tabs reach the next column of eight", "ab\tc\t\td", {"ab      c               d"}},
      {"control characters go, CP437 stays", std::string("\x01" "a\x7f\x08" "b\x9b\xb0\xdb\xff", 9),
       {"ab\x9b\xb0\xdb\xff"}},
      {"NUL goes", std::string("a\0b", 3), {"ab"}},
      {"the first Ctrl-Z ends the text", "Text\r\n\x1aSAUCE00 record\r\nmore", {"Text"}},
      {"nothing but sequences is nothing", "\x1b[0m\r\n\x1b[1;1H  \r\n", {}},
  };
  for (const Case& c : cases) {
    const DescriptionText text = CleanDescriptionText(c.bytes);
    EXPECT_EQ(text.lines, c.lines) << c.what;
    // No case goes over the ten-line limit, so the lines found equal the lines kept.
    EXPECT_EQ(text.linesFound, c.lines.size()) << c.what;
    EXPECT_EQ(text.linesShortened, 0u) << c.what;
  }
}

TEST(DescriptionTextTest, AtMostTenLinesAreKeptAndTheCutIsCounted) {
  std::string bytes;
  for (int i = 1; i <= 12; ++i) bytes += "Line " + std::to_string(i) + "\r\n";
  const DescriptionText text = CleanDescriptionText(bytes);
  ASSERT_EQ(text.lines.size(), 10u);
  EXPECT_EQ(text.lines.front(), "Line 1");
  EXPECT_EQ(text.lines.back(), "Line 10");
  // Counting goes on past the limit, so the difference from lines.size() tells how many were cut,
  // here 2.
  EXPECT_EQ(text.linesFound, 12u);
}

TEST(DescriptionTextTest, LinesAreWholeUpToTheLimitOfADescription) {
  const std::string whole(256, 'w');
  // 250 letters and six blanks fill the 256 characters, so "yz" falls outside; the blanks then
  // left at the end are trimmed, leaving 250.
  const std::string longer = std::string(250, 'x') + "      yz";
  const std::string blanksAfter = std::string(256, 'b') + "      ";
  // The move count in the last line does not fit in 32 bits, and "far" lies beyond the limit.
  const DescriptionText text = CleanDescriptionText(whole + "\r\n" + longer + "\r\n" + blanksAfter + "\r\n" +
                                                    "\x1b[999999999999C" + "far\r\n");
  EXPECT_EQ(text.lines, (Lines{whole, std::string(250, 'x'), std::string(256, 'b')}));
  // The second line lost text; the third lost only blanks; the fourth, blanks
  // up to its limit, holds nothing to keep.
  EXPECT_EQ(text.linesShortened, 1u);
  EXPECT_EQ(text.linesFound, 3u);
}

}  // namespace
}  // namespace kestal
