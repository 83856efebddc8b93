/*
 * Checks the text that RunSummary makes at the end of a run. Tests report events for an area
 * through calls such as Deleted, Rewritten and Sorted, then pass the area table to Lines, which
 * gives a title, a line for each area in table order and a total. Counts and items are kept in the
 * summary, while a reason set by PassOver is kept in the area itself, so Lines needs both.
 * ForDryRun changes the wording and adds a line for each item.
 */
#include "listing/run_summary.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(RunSummaryTest, EveryAreaInTableOrderAndTheTotals) {
  // The first and last areas share a directory, so events must be tied to the area passed in and
  // not to its path; otherwise the last line would repeat the first one's work.
  AreaTable areas{{"C:\\FILES\\A", "", 0, false}, {"C:\\FILES\\B", "", 0, false},
                  {"C:\\FILES\\C", "", 0, false}, {"C:\\FILES\\A", "", 0, false}};
  RunSummary summary;
  ListingChanges changes;
  // The three removal counts add up to the total shown, 1 + 2 + 1 = 4. No items are filled in, so
  // the line is made from the counts alone.
  changes.blankRemoved = 1;
  changes.repeatedRemoved = 2;
  changes.deadRemoved = 1;
  changes.described = 1;
  changes.converted = 1;
  summary.Deleted(areas[0], "OLD.ZIP");
  summary.Deleted(areas[0], "JUNK.ARJ");
  summary.Rewritten(areas[0], changes);
  summary.Sorted(areas[0]);
  summary.Sorted(areas[1]);
  areas[2].PassOver("no backup could be made");
  // The first reason wins, so this call changes nothing in the output.
  areas[2].PassOver("a later reason");

  EXPECT_EQ(summary.Lines(areas), (std::vector<std::string>{
                                 "Run summary:",
                                 "  C:\\FILES\\A: 4 entries removed (1 blank, 2 repeated, 1 dead), 1 file described, "
                                 "2 files deleted (OLD.ZIP JUNK.ARJ), 1 archive converted, listing rewritten, "
                                 "listing sorted",
                                 "  C:\\FILES\\B: listing sorted",
                                 "  C:\\FILES\\C: passed over: no backup could be made",
                                 "  C:\\FILES\\A: no changes",  // listed twice: two areas
                                 "  Total: 4 areas, 4 entries removed (1 blank, 2 repeated, 1 dead), 1 file "
                                 "described, 2 files deleted, 1 archive converted, 1 listing rewritten, 2 listings "
                                 "sorted, 1 area passed over",
                             }));
}

TEST(RunSummaryTest, AnUnreachableAreaIsReportedOnceAndKeepsItsFirstReason) {
  AreaTable areas{{"C:\\GONE", "", 0, false}};
  RunSummary summary;
  // The result tells the caller whether this is the first report for the area, so the same failure
  // met at a later stage can be kept quiet.
  EXPECT_TRUE(summary.FirstUnreachable(areas[0], "Cannot open directory C:\\GONE: No such file or directory"));
  EXPECT_FALSE(summary.FirstUnreachable(areas[0], "Cannot open directory C:\\GONE: No such file or directory"));
  // NotWorked adds a reason only where none is held yet, and the reason from FirstUnreachable is
  // the one printed.
  summary.NotWorked(areas[0], "FILES.BBS missing, none created");
  EXPECT_FALSE(areas[0].passedOver);  // the later stages still meet it
  EXPECT_EQ(summary.Lines(areas)[1],
            "  C:\\GONE: passed over: Cannot open directory C:\\GONE: No such file or directory");
  // An empty table still gives the title and a total, and zero takes the plural form.
  EXPECT_EQ(RunSummary().Lines({}), (std::vector<std::string>{
                                      "Run summary:",
                                      "  Total: 0 areas, 0 entries removed (0 blank, 0 repeated, 0 dead), 0 files "
                                      "described, 0 files deleted, 0 archives converted, 0 listings rewritten, 0 "
                                      "listings sorted, 0 areas passed over",
                                  }));
}

TEST(RunSummaryTest, ADryRunSaysWouldAndNamesEachItem) {
  AreaTable areas{{"C:\\FILES\\A", "", 0, false}, {"C:\\FILES\\B", "", 0, false}};
  RunSummary summary;
  // The dry run is set before the events are reported; the same calls then come out as what a run
  // would do.
  summary.ForDryRun();
  using Kind = ListingItem::Kind;
  summary.BackedUp(areas[0]);
  // The last value, true, is what adds "(automatic mode)" to this entry's line.
  summary.Met(areas[0], {Kind::kDeadKept, "GONE.ZIP", "", "", true});
  summary.Met(areas[0], {Kind::kNotRead, "OLD.ARJ"});
  summary.Met(areas[0], {Kind::kNotDescribed, "OLD.ARJ", "no description was found for it"});
  ListingChanges changes;
  changes.deadRemoved = 1;
  changes.described = 2;
  changes.converted = 1;
  // The items only name what the counts above already number, so both have to agree: one
  // converted, two described and one dead entry removed. TYPED.TXT has no source, so its line
  // leaves out the "from" part.
  changes.items = {{Kind::kConverted, "FOO.ARJ", "FOO.ZIP"},
                   {Kind::kDescribed, "NEW.ZIP", "New tools (and 2 more lines)", "FILE_ID.DIZ"},
                   {Kind::kDescribed, "TYPED.TXT", "Typed in"},
                   {Kind::kDeadRemoved, "DEAD.ZIP"}};
  summary.Rewritten(areas[0], changes);
  summary.Deleted(areas[0], "JUNK.EXE");
  summary.Sorted(areas[0]);
  areas[1].PassOver("its listing is read-only");

  // Item lines are grouped by kind and not by the order of the calls: the removed dead entry comes
  // first although it was given last, and the conversion comes last. The backup is named here and
  // counted in the total.
  EXPECT_EQ(summary.Lines(areas), (std::vector<std::string>{
                                      "Run summary:",
                                      "  C:\\FILES\\A: would back up the listing, remove 1 entry (0 blank, 0 "
                                      "repeated, 1 dead), describe 2 files, delete 1 file (JUNK.EXE), convert 1 "
                                      "archive, rewrite the listing, sort the listing",
                                      "    would remove the dead entry DEAD.ZIP",
                                      "    would keep the dead entry GONE.ZIP, whose file is missing (automatic mode)",
                                      "    would describe NEW.ZIP from FILE_ID.DIZ: New tools (and 2 more lines)",
                                      "    would describe TYPED.TXT: Typed in",
                                      "    OLD.ARJ would be unpacked by an archive program to find its FILE_ID.DIZ, "
                                      "which a dry run does not do; it is taken to have none",
                                      "    OLD.ARJ would stay unlisted: no description was found for it",
                                      "    would convert FOO.ARJ to FOO.ZIP",
                                      "  C:\\FILES\\B: would pass the area over: its listing is read-only",
                                      "  Total: 2 areas; a run would remove 1 entry (0 blank, 0 repeated, 1 dead), "
                                      "describe 2 files, delete 1 file, convert 1 archive, back up 1 listing, create "
                                      "0 listings, rewrite 1 listing, sort 1 listing, pass over 1 area",
                                  }));

  // A run that is no dry run keeps its lines as they were: what only a dry
  // run names is not among them.
  RunSummary real;
  real.BackedUp(areas[0]);
  real.Met(areas[0], {Kind::kOffered, "NEW.TXT"});
  EXPECT_EQ(real.Lines(areas)[1], "  C:\\FILES\\A: no changes");
}

}  // namespace
}  // namespace kestal
