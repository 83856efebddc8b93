/*
 * Checks the in-memory listing table and its line rules: where a name field ends, how a new entry
 * is laid out, which lines are blank or continuations, and what removing an entry marks. Append
 * measures the name field and sets the modified mark, and removal only marks entries, so indexes
 * stay valid across several removals.
 */
#include "listing/listing_table.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(ListingTableNameField, OnlyTheFirstBlankAfterTheNameSeparates) {
  // The first character is never taken as the separator, so a line starting with a blank counts
  // whole: 3 + 14 = 17. A tab is part of the name, which puts the blank of the second tab line at
  // 7 + 1 + 4 = 12.
  struct Case {
    std::string line;
    size_t length;
  } cases[] = {
      {"FOO.ZIP     A small archive", 7},
      {"FOO.ZIP", 7},
      {"   continued text", 17},  // leading blank: the whole line
      {"", 0},
      {"FOO.ZIP\ttext", 12},  // a tab is not a separator
      {"FOO.ZIP\ttext more", 12},
      {"A B", 1},
      {" ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFieldLength(c.line), c.length) << '"' << c.line << '"';
}

TEST(ListingTable, AppendComputesTheNameFieldAndMarksTheTableModified) {
  ListingTable table;
  table.Append("A.ZIP        Test");
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table.entries[0].NameField(), "A.ZIP");
  EXPECT_FALSE(table.entries[0].removed);
  EXPECT_TRUE(table.modified);
  table.entries[0].removed = true;
  // The compare key is the whole line, description included, and a removed entry still has it.
  EXPECT_EQ(table.entries[0].CompareKey(), "A.ZIP        Test");
  table.Clear();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_FALSE(table.modified);
}

TEST(ListingTableNewEntry, DescriptionStartsInColumnFourteen) {
  // Names are padded to 13 columns, here 5 + 8. A name of 13 characters or more gets one blank
  // instead, which moves its description further right.
  EXPECT_EQ(FormatNewEntry("A.ZIP", "Test"), "A.ZIP" + std::string(8, ' ') + "Test");
  EXPECT_EQ(FormatNewEntry("ABCDEFGH.ZIP", "Test"), "ABCDEFGH.ZIP Test");
  EXPECT_EQ(FormatNewEntry("ABCDEFGHI.ZIP", "Test"), "ABCDEFGHI.ZIP Test");
  EXPECT_EQ(FormatNewEntry("A-LONG-HOST-NAME.ZIP", "x"), "A-LONG-HOST-NAME.ZIP x");
}

TEST(ListingTableLineKinds, BlankAndContinuationLines) {
  EXPECT_TRUE(IsBlankLine(""));
  EXPECT_TRUE(IsBlankLine(" \t "));
  EXPECT_FALSE(IsBlankLine("A"));
  EXPECT_TRUE(IsContinuationLine("   more of b"));
  EXPECT_TRUE(IsContinuationLine(" | more"));
  EXPECT_TRUE(IsContinuationLine("\tmore"));
  // A continuation line needs a leading blank or tab and also some text; without text it is a
  // blank line.
  EXPECT_FALSE(IsContinuationLine("  \t "));
  EXPECT_FALSE(IsContinuationLine(""));
  EXPECT_FALSE(IsContinuationLine("A.ZIP  x"));
}

std::vector<bool> RemovedMarks(const ListingTable& table) {
  std::vector<bool> marks;
  for (const ListingEntry& e : table.entries) marks.push_back(e.removed);
  return marks;
}

TEST(ListingTableRemoveEntry, TakesItsContinuationLinesAlongButLeavesBlankLines) {
  ListingTable table;
  for (const char* line : {"A.ZIP a", " | more of a", "", "   still a", "B.ZIP b", " | of b"}) table.Append(line);
  // Append has set the mark, so it is cleared to show that the removal sets it itself.
  table.modified = false;
  RemoveEntryWithContinuations(table, 0);
  // The walk passes over the blank line, takes "   still a" and stops at B.ZIP, whose own
  // continuation line stays.
  EXPECT_EQ(RemovedMarks(table), (std::vector<bool>{true, true, false, true, false, false}));
  EXPECT_TRUE(table.modified);
}

TEST(ListingTableRemoveEntry, ContinuationOrBlankLineRemovesOnlyItself) {
  ListingTable table;
  for (const char* line : {"A.ZIP a", " | one", " | two", ""}) table.Append(line);
  RemoveEntryWithContinuations(table, 1);
  EXPECT_EQ(RemovedMarks(table), (std::vector<bool>{false, true, false, false}));
  RemoveEntryWithContinuations(table, 3);
  EXPECT_EQ(RemovedMarks(table), (std::vector<bool>{false, true, false, true}));
  RemoveEntryWithContinuations(table, 99);  // out of range: nothing
  EXPECT_EQ(table.count(), 4u);
}

}  // namespace
}  // namespace kestal
