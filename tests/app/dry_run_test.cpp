// A dry run: the stages as they are, on the recording halves and an operator
// that takes every default.

#include "app/dry_run.h"

#include <gtest/gtest.h>

#include "listing/check.h"
#include "listing/listing_file.h"
#include "listing/sort.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::MemoryFileSystem;

// Ends every line with CR LF, the last one too, so a listing can be compared byte for byte with
// what a file holds: {"A", ""} gives "A\r\n\r\n", and no lines give an empty string.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A runner that fails the test when anything reaches it.
struct NoCommands : CommandRunner {
  int Run(const std::string& command) override {
    // ADD_FAILURE marks the test as failed without leaving the function, so a status still has to
    // be returned to the stage that called.
    ADD_FAILURE() << "ran " << command;
    return 0;
  }
  int RunInteractiveShell() override { return 0; }
};

// The stages work through ctx_, which holds only the recording halves and the dry run's operator,
// while the tests look at disk_ and inner_ beneath them. Members are initialized in the order they
// are declared and each is built from ones above it, so the order matters: dos_ and ctx_ call
// dryRun_.fs(), and dryRun_ has to exist by then.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both calls go to the disk beneath and not through dryRun_.fs(), so that setting the scene is
    // no part of what the dry run records.
    disk_.AddDirectory("C:\\BBS");
    ASSERT_TRUE(disk_.ChangeDirectory("C:\\BBS"));
    summary_.ForDryRun();
    // Attached by pointer: what the stages add through ctx_ is what a test reads from summary_
    // afterwards.
    ctx_.summary = &summary_;
  }

  MemoryFileSystem disk_;
  NoCommands commands_;
  DryRun dryRun_{disk_, commands_};
  FakeOperator inner_;  // no answers: a question that reached it would end the run
  DryRunOperator op_{inner_, dryRun_};
  DosServices dos_{dryRun_.fs()};
  RunSummary summary_;
  ListingContext ctx_{dryRun_.fs(), dos_, op_, {}, "C:\\BBS", "C:\\BBS", {}};
};

TEST_F(DryRunTest, QuestionsTakeTheirDefaultsAndTheLogSaysSo) {
  // The area is not on the disk. The questions are asked directly, with no check leading up to
  // them.
  const FileArea area{"C:\\AREA", "Area", 0, false};
  EXPECT_EQ(AskDeadEntry(ctx_, area, "GONE.ZIP"), DeadEntryAnswer::kKeep);
  EXPECT_EQ(AskMissingListing(ctx_, area), MissingListingAnswer::kCreate);
  // The default of a typed line is the empty string. The log names it as Enter, since an empty
  // answer would leave nothing to see.
  EXPECT_EQ(op_.ReadLine(256), "");
  EXPECT_EQ(inner_.shownAnswers, (std::vector<std::string>{
                                     "K (the default: a dry run asks nothing)",
                                     "C (the default: a dry run asks nothing)",
                                     "(Enter, the default: a dry run asks nothing)",
                                 }));
  // An answer that no question was asked for is shown as it is.
  op_.ShowAnswer("K (automatic mode)");
  EXPECT_EQ(inner_.shownAnswers.back(), "K (automatic mode)");
  EXPECT_FALSE(inner_.exited);
}

// Takes two areas through check, write-back and sort, then compares the views a dry run has to
// keep apart: the disk, which stays as it was; the recording file system, which reads as if the
// changes had been made; and the lines shown and summed up.
TEST_F(DryRunTest, AnAreaCheckedRewrittenAndSortedLeavesTheDiskAsItWas) {
  // Each rule finds something to act on, in an order that the sort has to change. Five lines less
  // one blank and one repeated entry leave three: the later DUP.ZIP line stays, and so does
  // GONE.ZIP, because the default answer keeps a dead entry.
  const std::string listing = DosLines({"ZOO.ZIP      Zoo", "", "DUP.ZIP      first", "DUP.ZIP      second",
                                        "GONE.ZIP     Gone"});
  disk_.AddFile("C:\\AREA\\FILES.BBS", listing);
  // NEW.TXT is on the disk but not in the listing, so it is offered for a description. The default
  // leaves it unlisted, which is why the result below lacks it.
  for (const char* name : {"ZOO.ZIP", "DUP.ZIP", "NEW.TXT"}) disk_.AddFile(std::string("C:\\AREA\\") + name, "x");
  // This area has a file but no FILES.BBS, which leads to the question whose default creates the
  // listing.
  disk_.AddDirectory("C:\\EMPTY");
  disk_.AddFile("C:\\EMPTY\\ONE.TXT", "x");
  AreaTable areas{{"C:\\AREA", "Area", 0, false}, {"C:\\EMPTY", "Empty", 0, false}};

  for (FileArea& area : areas) {
    ListingTable table;
    ASSERT_EQ(CheckArea(ctx_, area, table, nullptr), AreaCheck::kChecked);
    ASSERT_TRUE(WriteBackListing(ctx_, area, table));
    // Only a table that the check changed counts as rewritten. The summary below has one rewrite
    // and one creation, so the new listing of C:\EMPTY must not be counted here as well.
    if (table.modified) summary_.Rewritten(area, table.changes);
  }
  SortListings(ctx_, areas);

  // The disk is as it was; the run reads what it would have left.
  EXPECT_EQ(disk_.Contents("C:\\AREA\\FILES.BBS"), listing);
  // Contents gives no value for a file that is not there. That differs from an empty listing,
  // which is what the recording file system returns for the same path below.
  EXPECT_FALSE(disk_.Contents("C:\\EMPTY\\FILES.BBS"));
  EXPECT_FALSE(disk_.Contents("C:\\AREA\\KSTS.TMP"));
  EXPECT_EQ(dryRun_.fs().ReadFile("C:\\AREA\\FILES.BBS").data,
            DosLines({"DUP.ZIP      second", "GONE.ZIP     Gone", "ZOO.ZIP      Zoo"}));
  EXPECT_EQ(dryRun_.fs().ReadFile("C:\\EMPTY\\FILES.BBS").data, "");

  // Every change was shown as it was made, through the operator, before what
  // the run showed next.
  op_.PrintLine("");
  // The empty line printed just before brings out any change still waiting to be shown. Each line
  // is looked up on its own, so this loop does not check their order.
  for (const char* line : {"Would replace C:\\AREA\\FILES.BBS (3 lines, through KSTS.TMP)",
                           "Would write C:\\EMPTY\\FILES.BBS (empty)",
                           "Would replace C:\\EMPTY\\FILES.BBS (empty, through KSTS.TMP; the same bytes as now)"}) {
    EXPECT_NE(std::find(inner_.lines.begin(), inner_.lines.end(), line), inner_.lines.end()) << line;
  }
  // The totals add up the areas: 1 blank and 1 repeated entry make 2 removed, and both listings
  // are sorted. The dead entry is only asked about, so it stays out of the count.
  EXPECT_EQ(summary_.Lines(areas), (std::vector<std::string>{
                                       "Run summary:",
                                       "  C:\\AREA: would remove 2 entries (1 blank, 1 repeated, 0 dead), rewrite "
                                       "the listing, sort the listing",
                                       "    would remove the repeated entry DUP.ZIP",
                                       "    would ask about the dead entry GONE.ZIP, whose file is missing; the "
                                       "default, K, keeps it",
                                       "    NEW.TXT would be offered for a description; the default, X, leaves it "
                                       "unlisted",
                                       "  C:\\EMPTY: would create the listing, sort the listing",
                                       "    ONE.TXT would be offered for a description; the default, X, leaves it "
                                       "unlisted",
                                       "  Total: 2 areas; a run would remove 2 entries (1 blank, 1 repeated, 0 "
                                       "dead), describe 0 files, delete 0 files, convert 0 archives, back up 0 "
                                       "listings, create 1 listing, rewrite 1 listing, sort 2 listings, pass over 0 "
                                       "areas",
                                   }));
  // One line for each file, not for each write: C:\EMPTY\FILES.BBS was written and then replaced,
  // yet it is reported once, as created, because the disk never had it.
  EXPECT_EQ(dryRun_.ClosingLines(), (std::vector<std::string>{
                                        "Dry run: nothing was changed. A run with the same options, each question "
                                        "taking its default, would do this.",
                                        "Files a run would change:",
                                        "  would replace C:\\AREA\\FILES.BBS",
                                        "  would create C:\\EMPTY\\FILES.BBS",
                                    }));
}

// Never from inside the file system's call: a door's output may end the run
// there, while a stage puts its files right.
TEST_F(DryRunTest, ChangesAreShownBeforeWhatTheRunShowsNextWhileTheOperatorLives) {
  disk_.AddFile("C:\\AREA\\A.ZIP", "a");
  disk_.AddFile("C:\\AREA\\B.ZIP", "b");
  {
    // This operator lives in the inner block only, so that the second deletion can come after its
    // end.
    FakeOperator other;
    DryRunOperator shown(other, dryRun_);
    ASSERT_TRUE(dryRun_.fs().DeleteFile("C:\\AREA\\A.ZIP"));
    // The command is recorded and not passed on, as commands_ would fail the test. The status
    // tells the caller that nothing ran.
    EXPECT_EQ(dryRun_.commands().Run("zip -q x"), kCommandNotRun);
    EXPECT_TRUE(other.lines.empty());
    // The heading brings out what was waiting, in the order it happened, and comes after it.
    shown.ShowHeading("Next");
    EXPECT_EQ(other.lines, (std::vector<std::string>{"Would delete C:\\AREA\\A.ZIP",
                                                     "Not run: a dry run runs no outside program.", "Next"}));
  }
  // With that operator gone, the change is recorded but no line appears at once; B.ZIP is named in
  // the closing lines only.
  const size_t before = inner_.lines.size();
  ASSERT_TRUE(dryRun_.fs().DeleteFile("C:\\AREA\\B.ZIP"));
  EXPECT_EQ(inner_.lines.size(), before);
  // Recorded commands change the heading over the files, since what a command would have made is
  // not known when it has not run.
  EXPECT_EQ(dryRun_.ClosingLines(), (std::vector<std::string>{
                                        "Dry run: nothing was changed. A run with the same options, each question "
                                        "taking its default, would do this.",
                                        "Files a run would change, besides what the commands below would make:",
                                        "  would delete C:\\AREA\\A.ZIP",
                                        "  would delete C:\\AREA\\B.ZIP",
                                        "Commands a run would run:",
                                        "  zip -q x",
                                    }));
}

}  // namespace
}  // namespace kestal
