// The host file system's operations for work directories that hold outside
// input: what stands at a name, entering and emptying without following links.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;
namespace stdfs = std::filesystem;

// Each test gets a board of its own and a host file system built from that board's environment.
// Entering a directory changes the working directory of the whole test process, so the fixture
// saves it before a test and puts it back afterwards.
class HostFileSystemTree : public ::testing::Test {
 protected:
  void SetUp() override { startDir_ = stdfs::current_path(); }
  void TearDown() override {
    // Leave the board's tree first, since a test may have ended inside W.
    stdfs::current_path(startDir_);
    std::error_code ignored;
    // Without its permissions back, an ordinary user could not clear LOCKED away. The error code
    // overload keeps this quiet when W/LOCKED does not exist, as after a test that emptied W.
    stdfs::permissions(board_.Host("W/LOCKED"), stdfs::perms::owner_all, ignored);
  }

  // A tree an archive might unpack: files, a hidden one, nested folders (one
  // without any permission), a FIFO, and links out to OUTSIDE.
  void MakeHostileTree(const std::string& at) {
    // OUTSIDE lies beside the tree, not in it, so a changed KEEP.TXT shows that an operation went
    // through a link.
    board_.Write("OUTSIDE/KEEP.TXT", "outside");
    board_.Write(at + "/A.TXT", "a");
    board_.Write(at + "/.hidden", "h");
    board_.Write(at + "/SUB/DEEP/B.TXT", "b");
    board_.Write(at + "/LOCKED/C.TXT", "c");
    ASSERT_EQ(mkfifo(board_.Host(at + "/PIPE").c_str(), 0600), 0);
    stdfs::create_directory_symlink(board_.Host("OUTSIDE"), board_.Host(at + "/TODIR"));
    stdfs::create_symlink(board_.Host("OUTSIDE/KEEP.TXT"), board_.Host(at + "/SUB/TOFILE"));
    stdfs::create_symlink("nowhere", board_.Host(at + "/DANGLING"));
    // This comes last because C.TXT could not be written into LOCKED by an ordinary user once the
    // permissions are gone.
    stdfs::permissions(board_.Host(at + "/LOCKED"), stdfs::perms::none);
  }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_ = MakeHostFileSystem(board_.env());
  stdfs::path startDir_;
};

TEST_F(HostFileSystemTree, ListsEveryEntryWithItsKindWithoutFollowingLinks) {
  MakeHostileTree("W");
  // The folder on disk is W; asking for it in lower case also checks that case does not matter in
  // the lookup.
  EntryList list = fs_->ListEntries("C:\\w");
  ASSERT_TRUE(list.ok) << list.error;
  std::vector<std::string> seen;
  for (const DirectoryEntry& e : list.entries) {
    // One string holds name, kind and size, so a single comparison covers all three: the one-byte
    // A.TXT gives "A.TXT:0:1".
    seen.push_back(e.name + ":" + std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.size));
  }
  // Byte order; 0 regular, 1 directory, 2 link, 3 other.
  EXPECT_EQ(seen, (std::vector<std::string>{".hidden:0:1", "A.TXT:0:1", "DANGLING:2:0", "LOCKED:1:0", "PIPE:3:0",
                                            "SUB:1:0", "TODIR:2:0"}));

  EXPECT_FALSE(fs_->ListEntries("C:\\W\\TODIR").ok);  // a link is not listed through
  EntryList unmapped = fs_->ListEntries("Q:\\W");
  EXPECT_FALSE(unmapped.ok);
  EXPECT_EQ(unmapped.error, "Cannot read directory Q:\\W: drive Q: is not mapped (set KESTAL_DRIVE_Q)");
}

TEST_F(HostFileSystemTree, EntryAtSeesTheLinkItself) {
  MakeHostileTree("W");
  struct Case {
    std::string path;
    // No value means that no entry is expected, whether the name is missing or the drive is
    // unmapped.
    std::optional<EntryKind> kind;
  } cases[] = {
      {"C:\\W\\TODIR", EntryKind::kSymlink}, {"C:\\w\\a.txt", EntryKind::kRegular},
      {"C:\\W\\SUB", EntryKind::kDirectory}, {"C:\\W\\PIPE", EntryKind::kOther},
      {"C:\\W\\DANGLING", EntryKind::kSymlink}, {"C:\\W\\NONE", std::nullopt},
      {"Q:\\W", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<DirectoryEntry> at = fs_->EntryAt(c.path);
    EXPECT_EQ(at ? std::optional<EntryKind>(at->kind) : std::nullopt, c.kind) << c.path;
  }
  // The name comes back as it is spelled on disk, not as it was asked for.
  EXPECT_EQ(fs_->EntryAt("C:\\w\\a.txt")->name, "A.TXT");
}

TEST_F(HostFileSystemTree, EntersOnlyARealDirectory) {
  MakeHostileTree("W");
  struct Case {
    std::string path, error;
  } cases[] = {
      {"C:\\W\\TODIR", "Cannot change to directory C:\\W\\TODIR: it is a symbolic link"},
      {"C:\\W\\A.TXT", "Cannot change to directory C:\\W\\A.TXT: it is not a directory"},
      {"C:\\W\\PIPE", "Cannot change to directory C:\\W\\PIPE: it is not a directory"},
      {"C:\\W\\NONE", "Cannot change to directory C:\\W\\NONE: No such file or directory"},
  };
  for (const Case& c : cases) {
    IoResult entered = fs_->EnterDirectory(c.path);
    EXPECT_FALSE(entered.ok) << c.path;
    EXPECT_EQ(entered.error, c.error);
    // A refused entry must leave the working directory where it was; otherwise later relative
    // paths would act on the wrong place.
    EXPECT_EQ(stdfs::current_path(), startDir_);
  }
  ASSERT_TRUE(fs_->EnterDirectory("C:\\w\\sub").ok);
  EXPECT_EQ(stdfs::current_path(), stdfs::path(board_.Host("W/SUB")));
}

TEST_F(HostFileSystemTree, EmptiesATreeAndNothingOutsideIt) {
  MakeHostileTree("W");
  ASSERT_TRUE(fs_->EnterDirectory("C:\\W").ok);
  // The path is relative, so it reaches W only because the line before entered it.
  IoResult emptied = fs_->EmptyDirectory(".");
  ASSERT_TRUE(emptied.ok) << emptied.error;
  // W itself stays and only its contents go, including those of LOCKED, which starts with no
  // permissions.
  EXPECT_TRUE(stdfs::is_directory(board_.Host("W")));
  EXPECT_TRUE(stdfs::is_empty(board_.Host("W")));
  // TODIR and TOFILE were removed as links, leaving their target whole.
  EXPECT_EQ(board_.Read("OUTSIDE/KEEP.TXT"), "outside");
}

// Here W itself is the link, so the refusal concerns the starting point and not an entry found
// inside a tree.
TEST_F(HostFileSystemTree, EmptyingALinkIsRefused) {
  board_.Write("OUTSIDE/KEEP.TXT", "outside");
  stdfs::create_directory_symlink(board_.Host("OUTSIDE"), board_.Host("W"));
  IoResult emptied = fs_->EmptyDirectory("C:\\W");
  EXPECT_EQ(emptied.error, "Cannot empty directory C:\\W: it is a symbolic link");
  EXPECT_EQ(board_.Read("OUTSIDE/KEEP.TXT"), "outside");
}

}  // namespace
}  // namespace kestal
