// Work directories of a run's own in the host file system: one per run,
// held against every other run while the run or a program it started lives.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/file_system.h"
#include "support/temp_board.h"

extern char** environ;

namespace kestal {
namespace {

namespace stdfs = std::filesystem;

class HostFileSystemWorkDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.MakeDir("BBS");
    ASSERT_TRUE(fs_->ChangeDirectory("C:\\BBS"));
  }
  void TearDown() override { stdfs::current_path(start_); }

  std::unique_ptr<WorkDirectory> Make() {
    WorkDirectoryResult made = fs_->MakeWorkDirectory("KSTTMP");
    EXPECT_TRUE(made.directory) << made.error;
    return std::move(made.directory);
  }

  stdfs::path start_ = stdfs::current_path();
  testing::TempBoard board_;
  std::unique_ptr<FileSystem> fs_ = MakeHostFileSystem(board_.env());
};

TEST_F(HostFileSystemWorkDirectory, EachRunHasADirectoryOfItsOwnWithItsRecords) {
  std::unique_ptr<WorkDirectory> one = Make(), two = Make();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->HostPath(), two->HostPath());
  EXPECT_TRUE(stdfs::is_directory(one->HostPath()));
  EXPECT_EQ(stdfs::path(one->HostPath()).parent_path(), stdfs::path(board_.Host("BBS/KSTTMP")));
  EXPECT_EQ(one->ShownName(), "KSTTMP\\" + stdfs::path(one->HostPath()).filename().string());
  ASSERT_TRUE(one->Record("first"));
  ASSERT_TRUE(one->Record("second"));
  EXPECT_EQ(one->Records(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(two->Records().empty());
  // Neither is anyone's leftover while it is held.
  EXPECT_TRUE(fs_->TakeLeftoverWorkDirectories("KSTTMP").taken.empty());

  board_.Write("BBS/KSTTMP/" + stdfs::path(one->HostPath()).filename().string() + "/SUB/X.TXT", "x");
  ASSERT_TRUE(one->Remove());
  EXPECT_FALSE(stdfs::exists(one->HostPath()));
  EXPECT_TRUE(board_.Exists("BBS/KSTTMP"));  // the other one is still there
  ASSERT_TRUE(two->Remove());
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
}

TEST_F(HostFileSystemWorkDirectory, LeftoversAreTakenOnlyOnceNoProgramHoldsThem) {
  std::string path;
  pid_t child = -1;
  {
    std::unique_ptr<WorkDirectory> dying = Make();
    ASSERT_TRUE(dying);
    ASSERT_TRUE(dying->Record("made FOO.ZIP"));
    path = dying->HostPath();
    board_.Write("BBS/KSTTMP/" + stdfs::path(path).filename().string() + "/HALF.TXT", "half");
    // An archiver the run started, still running when the run is gone.
    const char* argv[] = {"sleep", "1", nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }  // the run ends without removing it, as a killed one does
  LeftoverWork held = fs_->TakeLeftoverWorkDirectories("KSTTMP");
  EXPECT_TRUE(held.taken.empty());
  EXPECT_EQ(held.busyRecords, std::vector<std::string>{"made FOO.ZIP"});  // read, not taken
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  board_.Write("BBS/KSTTMP/LOOSE.TXT", "from an older kind of run");
  std::vector<std::unique_ptr<WorkDirectory>> taken = fs_->TakeLeftoverWorkDirectories("KSTTMP").taken;
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->HostPath(), path);
  EXPECT_EQ(taken[0]->Records(), std::vector<std::string>{"made FOO.ZIP"});
  EXPECT_EQ(taken[1]->ShownName(), "KSTTMP");
  // Taken by one run, the directory is no other run's to take (loose entries
  // have no hold: whoever comes removes them).
  std::vector<std::unique_ptr<WorkDirectory>> again = fs_->TakeLeftoverWorkDirectories("KSTTMP").taken;
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->ShownName(), "KSTTMP");
  for (auto& leftover : taken) ASSERT_TRUE(leftover->Remove());
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
}

TEST_F(HostFileSystemWorkDirectory, AParentThatIsNoRealDirectoryIsNeverUsed) {
  board_.MakeDir("ELSEWHERE");
  ASSERT_EQ(symlink(board_.Host("ELSEWHERE").c_str(), board_.Host("BBS/KSTTMP").c_str()), 0);
  WorkDirectoryResult made = fs_->MakeWorkDirectory("KSTTMP");
  EXPECT_FALSE(made.directory);
  EXPECT_NE(made.error.find("KSTTMP"), std::string::npos) << made.error;
  EXPECT_TRUE(fs_->TakeLeftoverWorkDirectories("KSTTMP").taken.empty());
  EXPECT_TRUE(stdfs::is_empty(board_.Host("ELSEWHERE")));
}

}  // namespace
}  // namespace kestal
