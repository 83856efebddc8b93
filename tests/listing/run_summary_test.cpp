#include "listing/run_summary.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(RunSummaryTest, EveryAreaInTableOrderAndTheTotals) {
  AreaTable areas{{"C:\\FILES\\A", "", 0, false}, {"C:\\FILES\\B", "", 0, false},
                  {"C:\\FILES\\C", "", 0, false}, {"C:\\FILES\\A", "", 0, false}};
  RunSummary summary;
  ListingChanges changes;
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
  EXPECT_TRUE(summary.FirstUnreachable(areas[0], "Cannot open directory C:\\GONE: No such file or directory"));
  EXPECT_FALSE(summary.FirstUnreachable(areas[0], "Cannot open directory C:\\GONE: No such file or directory"));
  summary.NotWorked(areas[0], "FILES.BBS missing, none created");
  EXPECT_FALSE(areas[0].passedOver);  // the later stages still meet it
  EXPECT_EQ(summary.Lines(areas)[1],
            "  C:\\GONE: passed over: Cannot open directory C:\\GONE: No such file or directory");
  EXPECT_EQ(RunSummary().Lines({}), (std::vector<std::string>{
                                      "Run summary:",
                                      "  Total: 0 areas, 0 entries removed (0 blank, 0 repeated, 0 dead), 0 files "
                                      "described, 0 files deleted, 0 archives converted, 0 listings rewritten, 0 "
                                      "listings sorted, 0 areas passed over",
                                  }));
}

}  // namespace
}  // namespace kestal
