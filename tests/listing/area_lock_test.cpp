/*
 * Checks how HoldArea takes an area for one run: it locks the directory, clears dead work files
 * and refuses areas it cannot work on. The tests use a real temporary directory, and further file
 * systems made from the same environment play the other runs of the program. The run under test
 * has a lock wait of 0, so a test that meets a held lock does not stall. A refusal shows in three
 * places that have to agree: a null hold, passedOver set in the area, and one warning to the
 * operator.
 */
#include "listing/area_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/run_end.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

class AreaLockTest : public ::testing::Test {
 protected:
  AreaLockTest() : fs_(OtherRun()) {}

  // A second run's view of the board, which gives up at once.
  std::unique_ptr<FileSystem> OtherRun() const {
    Environment env = board_.env();
    env.Set("KESTAL_LOCK_WAIT", "0");
    return MakeHostFileSystem(env);
  }

  // Links count as there even when they lead nowhere.
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(board_.Host(relative)));
  }

  // Has to stay declared before fs_: members are built in this order, and OtherRun() reads board_
  // when it makes fs_.
  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  FakeOperator op_;
  FileArea area_{"C:\\AREA", "", 0, false};
};

TEST_F(AreaLockTest, HeldAreaIsClearedOfWorkFilesLeftByAKilledRunOnceARun) {
  board_.Write("AREA/FILES.BBS", "listing\r\n");
  board_.Write("AREA/.hidden", "the sysop's");
  // Gone once the area is held, whatever the run does with it then (a /N /X
  // run that changes nothing writes nothing there).
  for (AreaUse use : {AreaUse::kBackup, AreaUse::kRewrite}) {
    // A fresh copy for each round. The second round clears the directory again with the same fs_,
    // while the later hold of the same copy does not, so what is remembered as done goes with the
    // FileArea object.
    FileArea area = area_;
    board_.Write("AREA/.kestal-0123abcd.tmp", "half a listing");
    // Lower case on purpose: the work file has to be found whatever the case of its name on disk.
    board_.Write("AREA/ksts.tmp", "half a listing");
    auto hold = HoldArea(*fs_, op_, area, use);
    ASSERT_NE(hold, nullptr);
    EXPECT_FALSE(Exists("AREA/.kestal-0123abcd.tmp"));
    EXPECT_FALSE(Exists("AREA/ksts.tmp"));
    EXPECT_FALSE(Exists("AREA/KSTS.TMP"));
    // A leading dot alone does not make a work file; names that do not fit the pattern stay.
    EXPECT_TRUE(Exists("AREA/.hidden"));
    EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "listing\r\n");
    EXPECT_TRUE(op_.lines.empty());
    EXPECT_FALSE(area.passedOver);
    // Later stages of the run do not look again.
    hold.reset();
    board_.Write("AREA/KSTS.TMP", "another run's, killed since");
    hold = HoldArea(*fs_, op_, area, AreaUse::kRewrite);
    EXPECT_TRUE(Exists("AREA/KSTS.TMP"));
    // Otherwise the next round would start with this file still there, beside its own ksts.tmp.
    std::filesystem::remove(board_.Host("AREA/KSTS.TMP"));
  }
}

// A linked listing is rewritten beside its target: that directory is held and
// cleared as well.
TEST_F(AreaLockTest, DirectoryOfALinkedListingIsHeldToo) {
  board_.Write("LISTS/A.BBS", "listing\r\n");
  board_.Write("LISTS/KSTS.TMP", "stale");
  board_.Write("LISTS/.kestal-0123abcd.tmp", "stale");
  board_.MakeDir("AREA");
  // The target is relative to AREA, where the link lies, so it leads to LISTS beside it.
  symlink("../LISTS/A.BBS", board_.Host("AREA/FILES.BBS").c_str());
  auto hold = HoldArea(*fs_, op_, area_, AreaUse::kRewrite);
  ASSERT_NE(hold, nullptr);
  EXPECT_FALSE(Exists("LISTS/KSTS.TMP"));
  EXPECT_FALSE(Exists("LISTS/.kestal-0123abcd.tmp"));
  // Only LISTS is asked for, so a null lock proves that the target's directory is held and not
  // just AREA.
  EXPECT_EQ(OtherRun()->LockDirectories({"C:\\LISTS"}, [] {}).lock, nullptr);
}

TEST_F(AreaLockTest, AreaHeldByAnotherRunIsWaitedForThenPassedOverUntouched) {
  board_.Write("AREA/FILES.BBS", "listing\r\n");
  board_.Write("AREA/.kestal-0123abcd.tmp", "the other run's work in progress");
  // Runs with the default wait, which does not matter here: nobody holds the area yet. The result
  // in other has to live to the end of the test, as its lock is what keeps the area taken.
  auto otherRun = MakeHostFileSystem(board_.env());
  LockResult other = otherRun->LockDirectories({"C:\\AREA"}, [] {});
  ASSERT_NE(other.lock, nullptr);

  EXPECT_EQ(HoldArea(*fs_, op_, area_, AreaUse::kBackup), nullptr);
  EXPECT_TRUE(area_.passedOver);
  EXPECT_TRUE(op_.Showed("Another run of Kestal is working on C:\\AREA - waiting for it...")) << op_.lines.size();
  EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\AREA was still in use by another run of Kestal after 0 "
                                                   "seconds - the area is passed over in this run."});
  // Clearing comes after the lock is won; done before, it would delete a file that a live run is
  // still writing.
  EXPECT_TRUE(Exists("AREA/.kestal-0123abcd.tmp"));
}

TEST_F(AreaLockTest, EscapeWhileWaitingEndsTheRunAndHoldsNothing) {
  board_.MakeDir("AREA");
  Environment env = board_.env();
  // Thirty seconds of patience, so that it is the Escape and not the end of the wait that stops
  // HoldArea.
  env.Set("KESTAL_LOCK_WAIT", "30");
  auto patient = MakeHostFileSystem(env);
  auto otherRun = MakeHostFileSystem(board_.env());
  LockResult other = otherRun->LockDirectories({"C:\\AREA"}, [] {});
  ASSERT_NE(other.lock, nullptr);
  op_.EscAfter(0);
  EXPECT_THROW(HoldArea(*patient, op_, area_, AreaUse::kRewrite), RunEnd);
  other.lock.reset();
  // With the other run's lock given back, a third run gets the area. It could not if the thrown
  // RunEnd had left a lock with patient, which is still alive here.
  EXPECT_NE(OtherRun()->LockDirectories({"C:\\AREA"}, [] {}).lock, nullptr);
}

TEST_F(AreaLockTest, ReadOnlyListingIsBackedUpButNeverRewritten) {
  board_.Write("AREA/FILES.BBS", "listing\r\n");
  chmod(board_.Host("AREA/FILES.BBS").c_str(), 0444);
  // The hold is a temporary that ends with this statement, so the rewrite below is refused for the
  // read-only listing and not for a lock of its own run.
  EXPECT_NE(HoldArea(*fs_, op_, area_, AreaUse::kBackup), nullptr);
  EXPECT_FALSE(area_.passedOver);
  EXPECT_EQ(HoldArea(*fs_, op_, area_, AreaUse::kRewrite), nullptr);
  EXPECT_TRUE(area_.passedOver);
  EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\AREA\\FILES.BBS is read-only - it is left as it is and "
                                                   "the area is passed over in this run."});
}

TEST_F(AreaLockTest, ListingLinkThatLeadsNowhereIsReportedAndLeftAlone) {
  board_.MakeDir("AREA");
  struct Case {
    const char* target;
    const char* warning;
  } cases[] = {
      {"FILES.BBS", "Cannot follow the link C:\\AREA\\FILES.BBS: Too many levels of symbolic links - the area is "
                    "passed over in this run."},
      {"../LISTS/GONE.BBS", "Cannot follow the link C:\\AREA\\FILES.BBS: No such file or directory - the area is "
                            "passed over in this run."},
  };
  for (const Case& c : cases) {
    FakeOperator op;
    FileArea area = area_;
    // Fails without harm in the first round, when there is no link yet; later it makes room, since
    // symlink does not replace an existing name.
    unlink(board_.Host("AREA/FILES.BBS").c_str());
    symlink(c.target, board_.Host("AREA/FILES.BBS").c_str());
    EXPECT_EQ(HoldArea(*fs_, op, area, AreaUse::kBackup), nullptr) << c.target;
    EXPECT_TRUE(area.passedOver) << c.target;
    EXPECT_EQ(op.warnings, std::vector<std::string>{c.warning});
    std::error_code ec;
    // Reads the link itself and not what it leads to: the broken link must still hold its old
    // target.
    EXPECT_EQ(std::filesystem::read_symlink(board_.Host("AREA/FILES.BBS"), ec).string(), c.target);
  }
}

// AREA is never created here. The hold is still not null, because null means that the area is
// passed over, and a missing directory is left for later stages to report.
TEST_F(AreaLockTest, MissingDirectoryIsNoObstacle) {
  auto hold = HoldArea(*fs_, op_, area_, AreaUse::kRewrite);
  EXPECT_NE(hold, nullptr);
  EXPECT_FALSE(area_.passedOver);
  EXPECT_TRUE(op_.warnings.empty());
}

}  // namespace
}  // namespace kestal
