/*
 * Checks the file system that takes DOS-style paths and works on real host files. Tests mostly
 * prepare files through TempBoard, whose root is drive C, or with POSIX calls, act through the
 * FileSystem, and look at the result from outside. Writers go through create, write and commit,
 * and one destroyed before its commit must leave nothing behind. For locks, several FileSystem
 * objects over one board play the part of separate runs. A few tests change state of the whole
 * process, such as the umask, the file size limit or the current directory, and put it back.
 */
#include "host/file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;
namespace stdfs = std::filesystem;

class HostFileSystemTest : public ::testing::Test {
 protected:
  HostFileSystemTest() : fs_(MakeHostFileSystem(board_.env())) {}

  // Every entry of a host directory, hidden ones included, sorted.
  std::vector<std::string> Entries(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(board_.Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted by bytes to be comparable: a
    // dot comes before letters, upper case before lower.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before fs_, because board_.env() is needed to make fs_ and members are constructed in
  // order of declaration.
  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_F(HostFileSystemTest, ResolvesDrivePathsCaseAndSeparators) {
  board_.Write("FILES/MISC/FILES.BBS", "x");
  // C:FILES\MISC has no separator after the drive, yet it is read from the drive's root like
  // C:\FILES\MISC. Doubled separators count as one.
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\FILES\\MISC\\FILES.BBS", board_.Host("FILES/MISC/FILES.BBS")},
      {"c:\\files\\misc\\files.bbs", board_.Host("FILES/MISC/FILES.BBS")},
      {"C:/Files/Misc//Files.Bbs", board_.Host("FILES/MISC/FILES.BBS")},
      {"C:FILES\\MISC", board_.Host("FILES/MISC")},
      {"C:", board_.root()},
      {"C:\\", board_.root()},
      // Missing components stay as written, after the ones that were found.
      {"C:\\files\\New\\x.txt", board_.Host("FILES/New/x.txt")},
      // Without a drive letter the path is a host path.
      {board_.Host("files/misc"), board_.Host("FILES/MISC")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs_->HostPath(c.dos), c.host) << c.dos;
  }
  EXPECT_TRUE(fs_->FileExists("c:\\files\\misc\\files.bbs"));
  EXPECT_TRUE(fs_->DirectoryExists("C:\\FILES\\misc"));
}

TEST_F(HostFileSystemTest, OfSeveralNamesInOtherCasesTheExactOneElseTheFirstInByteOrder) {
  board_.Write("A/readme.txt", "lower");
  board_.Write("A/ReadMe.txt", "mixed");
  board_.Write("A/README.TXT", "upper");
  EXPECT_EQ(fs_->HostPath("C:\\A\\ReadMe.txt"), board_.Host("A/ReadMe.txt"));
  // No stored name matches exactly. README.TXT comes first in byte order because its second
  // letter, E (0x45), is below the e (0x65) of the others.
  EXPECT_EQ(fs_->HostPath("C:\\A\\Readme.Txt"), board_.Host("A/README.TXT"));
  EXPECT_EQ(fs_->ReadFile("C:\\A\\readme.TXT").data, "upper");
}

TEST_F(HostFileSystemTest, UnmappedDriveHasNothingAndSaysWhichVariableToSet) {
  EXPECT_FALSE(fs_->FileExists("D:\\FILES\\FILES.BBS"));
  EXPECT_FALSE(fs_->DirectoryExists("D:\\"));
  EXPECT_EQ(fs_->HostPath("D:\\FILES"), std::nullopt);
  EXPECT_EQ(fs_->ReadFile("D:\\FILES\\FILES.BBS").error,
            "Cannot open D:\\FILES\\FILES.BBS: drive D: is not mapped (set KESTAL_DRIVE_D)");
  // The path is repeated as the caller wrote it, but the drive and its variable are named in upper
  // case.
  EXPECT_EQ(fs_->ReadFile("d:\\files.bbs").error,
            "Cannot open d:\\files.bbs: drive D: is not mapped (set KESTAL_DRIVE_D)");
  std::string error;
  EXPECT_EQ(fs_->CreateFile("E:\\KSTS.TMP", &error), nullptr);
  EXPECT_EQ(error, "Cannot create E:\\KSTS.TMP: drive E: is not mapped (set KESTAL_DRIVE_E)");
  ListResult list = fs_->ListFiles("D:\\FILES");
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error, "Cannot read directory D:\\FILES: drive D: is not mapped (set KESTAL_DRIVE_D)");
  // C:\A does not exist either; the unmapped drive of the target is what gets reported.
  EXPECT_EQ(fs_->Rename("C:\\A", "D:\\A").error,
            "Cannot rename C:\\A to D:\\A: drive D: is not mapped (set KESTAL_DRIVE_D)");
}

TEST_F(HostFileSystemTest, FileExistsOnlyForReadableOrdinaryFiles) {
  board_.Write("A/FILE.ZIP", "x");
  board_.Write("A/RO.ZIP", "x");
  chmod(board_.Host("A/RO.ZIP").c_str(), 0444);
  board_.MakeDir("A/SUBDIR");
  symlink(board_.Host("A/FILE.ZIP").c_str(), board_.Host("A/LINK.ZIP").c_str());
  symlink(board_.Host("A/SUBDIR").c_str(), board_.Host("A/DIRLINK").c_str());
  symlink(board_.Host("A/GONE").c_str(), board_.Host("A/DANGLING").c_str());
  mkfifo(board_.Host("A/FIFO").c_str(), 0666);
  // Links count as what they lead to, so LINK.ZIP exists while DIRLINK and DANGLING do not.
  // Wildcards match nothing here, though *.ZIP would fit several files. The FIFO has to be told by
  // its type, since a plain open for reading would wait for a writer.
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"C:\\A\\FILE.ZIP", true}, {"C:\\A\\file.zip", true}, {"C:\\A\\LINK.ZIP", true}, {"C:\\A\\RO.ZIP", true},
      {"C:\\A\\SUBDIR", false},  {"C:\\A\\DIRLINK", false}, {"C:\\A\\DANGLING", false},
      {"C:\\A\\FIFO", false},    {"C:\\A\\*.ZIP", false},   {"C:\\A\\FILE.?IP", false},
      {"", false},               {"C:\\A\\NONE.ZIP", false}, {"C:\\A\\FILE.ZIP\\X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_->FileExists(c.path), c.exists) << c.path;
}

TEST_F(HostFileSystemTest, ReadFileGivesBytesUnchangedAndNamesFailures) {
  // The length is given because the bytes include a NUL. The Ctrl-Z and the mixed line ends must
  // come through as well: at this level nothing is treated as text.
  std::string bytes("A\r\nB\n\r\x1a\0\xff", 9);
  board_.Write("A/DATA.BIN", bytes);
  ReadResult read = fs_->ReadFile("C:\\A\\DATA.BIN");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.data, bytes);
  // The system's own wording follows the path, so callers can show the message as it is.
  EXPECT_EQ(fs_->ReadFile("C:\\A\\NONE").error, "Cannot open C:\\A\\NONE: No such file or directory");
  EXPECT_EQ(fs_->ReadFile("C:\\A").error, "Cannot open C:\\A: Is a directory");
}

TEST_F(HostFileSystemTest, ViewFileGivesTheBytesAndTellsWhenAnotherProgramChangedTheFile) {
  // A small file is read, a large one mapped; both tell of changes.
  const std::string small("A\r\nB\n\r\x1a\0\xff", 9);
  std::string large;
  for (int i = 0; large.size() < (3u << 20); ++i) large += "FILE" + std::to_string(i) + ".ZIP  a line\r\n";
  using Change = std::function<void(const std::string& path)>;
  struct Case {
    std::string label;
    Change change;  // what another program does to the file; nullptr: nothing
  } cases[] = {
      {"left alone", nullptr},
      {"appended to", [](const std::string& path) { std::ofstream(path, std::ios::app) << "NEW.ZIP\r\n"; }},
      {"rewritten in place, same size",
       [](const std::string& path) {
         // Opening with both in and out does not truncate, so size and inode stay the same and one
         // byte differs; the change has to be noticed from the timestamps.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.put('Z');
       }},
      {"replaced by another file",
       [](const std::string& path) {
         // The rename puts another inode under the same name. The viewed file itself keeps its
         // bytes, so looking at its contents would not reveal the change.
         std::ofstream(path + ".new") << "other\r\n";
         stdfs::rename(path + ".new", path);
       }},
      {"removed", [](const std::string& path) { stdfs::remove(path); }},
  };
  for (const std::string& bytes : {small, large}) {
    for (const Case& c : cases) {
      const std::string label = c.label + (bytes.size() > 100 ? ", large" : ", small");
      // Written afresh for each case, because the case before may have changed, replaced or
      // removed the file.
      board_.Write("A/FILES.BBS", bytes);
      ViewResult view = fs_->ViewFile("C:\\A\\FILES.BBS");
      ASSERT_NE(view.view, nullptr) << view.error;
      // Timestamps of a change may fall in the same clock tick as the write.
      std::this_thread::sleep_for(std::chrono::milliseconds(c.change ? 20 : 0));
      if (c.change) c.change(board_.Host("A/FILES.BBS"));
      EXPECT_EQ(view.view->Unchanged(), c.change == nullptr) << label;
      if (!c.change) {
        // The bytes are compared in the untouched case alone; after a change, a mapped view may
        // already show the other program's bytes.
        EXPECT_TRUE(view.view->bytes() == bytes) << label;
      }
    }
  }
  EXPECT_EQ(fs_->ViewFile("C:\\A\\NONE").error, "Cannot open C:\\A\\NONE: No such file or directory");
  EXPECT_EQ(fs_->ViewFile("C:\\A").error, "Cannot open C:\\A: Is a directory");
}

TEST_F(HostFileSystemTest, MappedFileCutShortByAnotherProgramReadsAsZerosAndCountsAsChanged) {
  std::string large(3u << 20, 'x');
  board_.Write("A/FILES.BBS", large);
  ViewResult view = fs_->ViewFile("C:\\A\\FILES.BBS");
  ASSERT_NE(view.view, nullptr) << view.error;
  // Leaves exactly the first 4096 bytes of the file behind the existing mapping.
  ASSERT_EQ(truncate(board_.Host("A/FILES.BBS").c_str(), 4096), 0);
  // Past the new end the pages are gone: reading them must not end the process.
  std::string_view bytes = view.view->bytes();
  size_t zeros = 0;
  // Touches one byte in every 4096. Reading a mapped page that lies wholly past the end of its
  // file raises SIGBUS, which would normally end the process, so the view has to deal with that
  // signal.
  for (size_t i = 0; i < bytes.size(); i += 4096) zeros += bytes[i] == '\0';
  EXPECT_EQ(bytes[0], 'x');
  // 3 MiB make 768 pages; the first still holds x, so 767 must read as zero.
  EXPECT_EQ(zeros, bytes.size() / 4096 - 1);
  EXPECT_FALSE(view.view->Unchanged());
  // A later view of the file, and its own mapping, are whole again.
  board_.Write("A/FILES.BBS", large);
  ViewResult again = fs_->ViewFile("C:\\A\\FILES.BBS");
  ASSERT_NE(again.view, nullptr) << again.error;
  EXPECT_TRUE(again.view->bytes() == large);
  EXPECT_TRUE(again.view->Unchanged());
}

// Whether the kernel lists a lease on the file with inode `inode` as being broken.
bool LeaseBreaking(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // /proc/locks writes a file as major:minor:inode followed by a blank. The colon and the blank
  // keep inode 12 from matching 112 or 123.
  const std::string ending = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("BREAKING") != std::string::npos && line.find(ending) != std::string::npos) return true;
  }
  return false;
}

TEST_F(HostFileSystemTest, HeldOffOpenersWaitAndAreReported) {
  board_.Write("A/FILES.BBS", "Header\r\n");
  const std::string host = board_.Host("A/FILES.BBS");
  ViewResult view = fs_->ViewFile("C:\\A\\FILES.BBS");
  ASSERT_NE(view.view, nullptr) << view.error;
  // Holds and lets go at once to learn whether this file system can do it at all; if not, the rest
  // of the test would have nothing to show.
  if (view.view->HoldOffOpeners()->Release() == OtherOpeners::kUnknown) {
    GTEST_SKIP() << "the file system of the test directory holds nobody off";
  }
  EXPECT_FALSE(view.view->OpenElsewhere());

  // Open before the hold: nobody is held off, and that is said.
  {
    // A second descriptor counts as another opener even though it belongs to the same process.
    const int other = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(view.view->OpenElsewhere());
    EXPECT_EQ(view.view->HoldOffOpeners()->Release(), OtherOpeners::kSome);
    close(other);
    EXPECT_FALSE(view.view->OpenElsewhere());
  }

  // Opened while held: the open waits for the release and is reported; the
  // signal that tells of it does not end the process.
  struct stat st;
  // The inode number is needed to find this file's lease in /proc/locks.
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  std::unique_ptr<OpenersHeldOff> held = view.view->HoldOffOpeners();
  std::atomic<bool> opened{false};
  // The open must run in a thread of its own: it blocks until the hold is released, and the
  // release is up to the main thread. The atomic flag tells whether open has returned.
  std::thread opener([&] {
    const int fd = open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    opened = true;
    if (fd >= 0) close(fd);
  });
  // Keeps the test from waiting for ever if no breaking lease shows up.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Once the lease is listed as breaking, the opener is known to have reached the kernel. Looking
  // at opened before that would prove nothing, as the thread might not have started.
  while (!LeaseBreaking(st.st_ino) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(opened);
  // Has to come before the join, since the opener's open waits for this release.
  EXPECT_EQ(held->Release(), OtherOpeners::kSome);
  opener.join();
  EXPECT_TRUE(opened);
}

TEST_F(HostFileSystemTest, WriterReplacesFileOfOtherCaseAndKeepsItsName) {
  board_.Write("AREA/files.bbs", "old\r\n");
  std::string error;
  auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", &error);
  ASSERT_NE(writer, nullptr) << error;
  // WriteLine adds the CR LF itself: "new" is read back below as "new\r\n".
  writer->WriteLine("new");
  // Until the commit the old file stands, and the work file is hidden.
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "old\r\n");
  EXPECT_EQ(fs_->ListFiles("C:\\AREA").names.ToStrings(), std::vector<std::string>{"files.bbs"});
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "new\r\n");
  // The file keeps its stored lower-case name although the writer was asked for FILES.BBS, and no
  // work file remains.
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"files.bbs"});
}

// Another user and group than the one running the tests (root), so that a
// rewrite that keeps only what the process itself would give shows.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Tests that give files to that user, or that ask what root may write: they
// need root, and are skipped for anyone else.
class HostFileSystemAsRoot : public HostFileSystemTest {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives files to another user";
  }
};

// Uses lstat, so a link is reported as a link and not as its target. A failure is noted with
// EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then gets a
// zeroed struct.
struct stat StatOf(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(lstat(hostPath.c_str(), &st), 0) << hostPath;
  return st;
}

void GiveAway(const std::string& hostPath, mode_t mode) {
  ASSERT_EQ(chown(hostPath.c_str(), kOtherUser, kOtherGroup), 0) << hostPath;
  ASSERT_EQ(chmod(hostPath.c_str(), mode), 0);
}

TEST_F(HostFileSystemAsRoot, RewrittenFileKeepsModeOwnerAndGroup) {
  // 0444 is among the modes to show that a file without write bits can be rewritten by root and
  // has none afterwards either.
  for (mode_t mode : {0600, 0640, 0444, 0664, 0755}) {
    board_.Write("AREA/FILES.BBS", "old");
    GiveAway(board_.Host("AREA/FILES.BBS"), mode);
    auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
    ASSERT_NE(writer, nullptr);
    writer->Write("new");
    ASSERT_TRUE(writer->Commit());
    struct stat st = StatOf(board_.Host("AREA/FILES.BBS"));
    // The mask 07777 drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(st.st_uid, kOtherUser) << std::oct << mode;
    EXPECT_EQ(st.st_gid, kOtherGroup) << std::oct << mode;
    EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "new");
  }
}

// The backup and the listing's work file take the listing's attributes, not
// those of the file they replace; a link is followed to the file it names.
TEST_F(HostFileSystemAsRoot, FileWrittenLikeAModelTakesTheModelsAttributes) {
  board_.Write("LISTS/A.BBS", "listing");
  GiveAway(board_.Host("LISTS/A.BBS"), 0640);
  board_.MakeDir("AREA");
  // A relative target is taken from the directory of the link, here AREA, so it leads to
  // LISTS/A.BBS.
  symlink("../LISTS/A.BBS", board_.Host("AREA/FILES.BBS").c_str());
  board_.Write("AREA/FILES.BAK", "older backup");
  chmod(board_.Host("AREA/FILES.BAK").c_str(), 0666);

  auto writer = fs_->CreateFileLike("C:\\AREA\\FILES.BAK", "C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);
  writer->Write("backup");
  ASSERT_TRUE(writer->Commit());
  struct stat st = StatOf(board_.Host("AREA/FILES.BAK"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0640 is the mode of LISTS/A.BBS. Keeping the old backup's attributes would give 0666, and the
  // link's own mode would be different again.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);
}

TEST_F(HostFileSystemTest, WorkFileIsOpenToItsOwnerOnlyUntilTheCommit) {
  board_.Write("AREA/FILES.BBS", "old");
  // The old file is open for reading to all; the work file must not be, and gets this mode at the
  // commit.
  chmod(board_.Host("AREA/FILES.BBS").c_str(), 0644);
  auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);
  writer->Write("new");
  std::vector<std::string> entries = Entries("AREA");
  ASSERT_EQ(entries.size(), 2u);
  // The work file is entries[0]: its name begins with a dot, which sorts before the F of
  // FILES.BBS.
  EXPECT_EQ(StatOf(board_.Host("AREA/" + entries[0])).st_mode & 07777, 0600u) << entries[0];
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(StatOf(board_.Host("AREA/FILES.BBS")).st_mode & 07777, 0644u);
}

// A listing's work file is written under its own name, which is what a killed
// run leaves, and waits there for its caller's rename.
TEST_F(HostFileSystemTest, WorkFileInPlaceReplacesWhatStoodThereAndRenamesNothing) {
  board_.Write("AREA/FILES.BBS", "old");
  chmod(board_.Host("AREA/FILES.BBS").c_str(), 0644);
  board_.Write("AREA/KSTS.TMP", "stale, open to all");
  chmod(board_.Host("AREA/KSTS.TMP").c_str(), 0666);
  auto writer = fs_->CreateWorkFile("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);
  writer->Write("new");
  EXPECT_EQ(Entries("AREA"), (std::vector<std::string>{"FILES.BBS", "KSTS.TMP"}));
  // Neither the stale file's 0666 nor the model's 0644 holds while the file is being written.
  EXPECT_EQ(StatOf(board_.Host("AREA/KSTS.TMP")).st_mode & 07777, 0600u);
  // The stale text is gone from the moment of creation, and "new" is not in the file yet: the
  // writer holds such a small write back until the commit.
  EXPECT_EQ(board_.Read("AREA/KSTS.TMP"), "");
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(board_.Read("AREA/KSTS.TMP"), "new");
  // The mode comes from the second path, FILES.BBS, which otherwise serves as a model and is left
  // untouched.
  EXPECT_EQ(StatOf(board_.Host("AREA/KSTS.TMP")).st_mode & 07777, 0644u);
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "old");

  {
    auto unfinished = fs_->CreateWorkFile("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS", nullptr);
    ASSERT_NE(unfinished, nullptr);
    // Leaving the block destroys the writer without a commit, which has to remove the file even
    // though it stands under its final name.
    unfinished->Write("partial");
  }
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});

  // A directory under that name is not cleared away like a stale file; creation fails instead.
  board_.MakeDir("AREA/KSTS.TMP");
  std::string error;
  EXPECT_EQ(fs_->CreateWorkFile("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS", &error), nullptr);
  EXPECT_EQ(error, "Cannot create C:\\AREA\\KSTS.TMP: Is a directory");
}

TEST(HostFileSystemModes, NewFileGetsTheModeTheUmaskAllows) {
  TempBoard board;
  board.MakeDir("AREA");
  // The umask is changed just while the file system is made and restored before any file is
  // created. The test passes if the mask is taken at construction, not at the time of writing.
  mode_t saved = umask(027);
  auto fs = MakeHostFileSystem(board.env());
  umask(saved);
  auto writer = fs->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->Commit());
  // 0666 with the bits of 027 taken away leaves 0640.
  EXPECT_EQ(StatOf(board.Host("AREA/FILES.BBS")).st_mode & 07777, 0640u);
}

TEST_F(HostFileSystemTest, LargeAndSmallWritesArriveInOrder) {
  board_.MakeDir("AREA");
  auto writer = fs_->CreateFile("C:\\AREA\\BIG.TXT", nullptr);
  ASSERT_NE(writer, nullptr);
  std::string expected;
  std::string chunk(300 * 1024, 'x');
  for (int i = 0; i < 20000; ++i) {
    std::string line = "FILE" + std::to_string(i) + ".ZIP  description";
    writer->WriteLine(line);
    expected += line + "\r\n";
    // True for 0, 5000, 10000 and 15000, so four chunks of 300 KiB fall between the short lines.
    // Lines still held in a buffer must go out before a chunk that follows them.
    if (i % 5000 == 0) {
      writer->Write(chunk);
      expected += chunk;
    }
  }
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(board_.Read("AREA/BIG.TXT"), expected);
}

TEST_F(HostFileSystemTest, WriterWithoutCommitLeavesNothing) {
  board_.Write("AREA/FILES.BBS", "old");
  {
    auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
    ASSERT_NE(writer, nullptr);
    // Destroying the writer has to clear up both after a large write like this one and after the
    // few bytes written below.
    writer->Write(std::string(500 * 1024, 'y'));
  }
  {
    auto writer = fs_->CreateFile("C:\\AREA\\KSTS.TMP", nullptr);
    ASSERT_NE(writer, nullptr);
    writer->Write("partial");
  }
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "old");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(HostFileSystemTest, FileThatCannotBeCreatedIsReported) {
  board_.Write("PLAIN", "x");
  std::string error;
  // PLAIN is an ordinary file used as a directory, which gives another error than the missing
  // NODIR.
  EXPECT_EQ(fs_->CreateFile("C:\\PLAIN\\FILES.BBS", &error), nullptr);
  EXPECT_EQ(error, "Cannot create C:\\PLAIN\\FILES.BBS: Not a directory");
  EXPECT_EQ(fs_->CreateFile("C:\\NODIR\\FILES.BBS", &error), nullptr);
  EXPECT_EQ(error, "Cannot create C:\\NODIR\\FILES.BBS: No such file or directory");
}

// A write that fails half-way (here: the file size limit, as a full disk would)
// is reported by the commit, and the old file stays whole.
TEST_F(HostFileSystemTest, FailedWriteIsReportedAndTheOldFileStays) {
  board_.Write("AREA/FILES.BBS", "old listing\r\n");
  auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Lowers the soft limit alone; the hard limit stays, so the old value can be set again
  // afterwards.
  rlimit small = saved;
  small.rlim_cur = 100 * 1024;
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Each line takes 24 characters and CR LF, so 10000 of them make 260000 bytes, well over the
  // limit of 102400. No result is looked at here: an error on the way has to be kept for Commit.
  for (int i = 0; i < 10000; ++i) writer->WriteLine("A LINE OF A HUGE LISTING");
  IoResult result = writer->Commit();
  // The limit holds for the whole process, the test's own output included, so it is lifted before
  // anything is checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, "Cannot write C:\\AREA\\FILES.BBS: File too large");
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "old listing\r\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
  // The failed commit has already removed the work file; destroying the writer after it must not
  // touch the old file.
  writer.reset();
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(HostFileSystemTest, ListFilesGivesOrdinaryVisibleFilesInByteOrder) {
  const char* files[] = {"b.txt", "B.TXT", "README", "A.ZIP", "LONGNAME_SAME_1.ZIP", "LONGNAME_SAME.ZIP",
                         "LONGNAME", "LONGNAM", "\xe9t\xe9.txt", "_X", "1"};
  for (const char* name : files) board_.Write(std::string("AREA/") + name, "x");
  board_.Write("AREA/.hidden", "x");
  board_.MakeDir("AREA/SUBDIR.ZIP");
  board_.MakeDir("AREA/.git");
  symlink("A.ZIP", board_.Host("AREA/LINK.ZIP").c_str());
  symlink("SUBDIR.ZIP", board_.Host("AREA/DIRLINK").c_str());
  symlink("MISSING", board_.Host("AREA/DANGLING").c_str());
  mkfifo(board_.Host("AREA/FIFO").c_str(), 0666);

  ListResult list = fs_->ListFiles("c:\\area");
  ASSERT_TRUE(list.ok) << list.error;
  // LINK.ZIP is listed because it leads to an ordinary file. LONGNAME_SAME.ZIP precedes
  // LONGNAME_SAME_1.ZIP since a dot (0x2e) is below an underscore (0x5f), and the byte 0xe9 comes
  // last because bytes compare as unsigned.
  std::vector<std::string> expected = {"1",        "A.ZIP",           "B.TXT",           "LINK.ZIP",
                                       "LONGNAM",  "LONGNAME",        "LONGNAME_SAME.ZIP", "LONGNAME_SAME_1.ZIP",
                                       "README",   "_X",              "b.txt",           "\xe9t\xe9.txt"};
  EXPECT_EQ(list.names.ToStrings(), expected);

  ListResult missing = fs_->ListFiles("C:\\NOPE");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Cannot read directory C:\\NOPE: No such file or directory");
}

// Enough names for the radix sort, with long names that share their first
// eight bytes (and differ only later or in length), lower case and bytes above
// 127, checked against a plain byte-order sort.
TEST_F(HostFileSystemTest, ListFilesSortsManyNamesInByteOrder) {
  std::vector<std::string> names;
  const char* stems[] = {"document_", "DOCUMENT", "docum", "photo2024-", "A", "\xe9\xe8", "zz"};
  unsigned state = 7;
  for (int i = 0; i < 600; ++i) {
    // A small generator with a fixed start, so every run makes the same names. The stem, the
    // number and the .ZIP ending are all taken from the same state.
    state = state * 1103515245u + 12345u;
    std::string name = stems[state % 7] + std::to_string((state >> 8) % 1000);
    if (state & 0x10000) name += ".ZIP";
    names.push_back(name);
  }
  // std::string compares its characters as unsigned bytes, which is the order asked of ListFiles.
  std::sort(names.begin(), names.end());
  // The same name may come up twice, but a directory holds it once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) board_.Write("BIG/" + name, "");
  board_.Write("BIG/.hidden", "");

  ListResult list = fs_->ListFiles("C:\\BIG");
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.names.ToStrings(), names);
}

TEST_F(HostFileSystemTest, RenameReplacesTargetOfOtherCaseUnderItsStoredName) {
  board_.Write("AREA/files.bbs", "old");
  board_.Write("AREA/KSTS.TMP", "new");
  ASSERT_TRUE(fs_->Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS"));
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"files.bbs"});
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "new");
  // The first rename moved KSTS.TMP away, so the same source is now missing.
  EXPECT_EQ(fs_->Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\X").error,
            "Cannot rename C:\\AREA\\KSTS.TMP to C:\\AREA\\X: No such file or directory");
}

TEST_F(HostFileSystemTest, DeleteAndDirectories) {
  board_.Write("AREA/OLD.ZIP", "x");
  // The name is found whatever its case, as it is for reading.
  ASSERT_TRUE(fs_->DeleteFile("C:\\AREA\\old.zip"));
  EXPECT_FALSE(board_.Exists("AREA/OLD.ZIP"));
  EXPECT_EQ(fs_->DeleteFile("C:\\AREA\\OLD.ZIP").error, "Cannot delete C:\\AREA\\OLD.ZIP: No such file or directory");

  board_.MakeDir("AREA/KSTTMP");
  EXPECT_TRUE(fs_->DirectoryExists("C:\\AREA\\ksttmp"));
  ASSERT_TRUE(fs_->RemoveDirectory("C:\\AREA\\KSTTMP"));
  EXPECT_FALSE(board_.Exists("AREA/KSTTMP"));
  EXPECT_EQ(fs_->RemoveDirectory("C:\\AREA\\KSTTMP").error,
            "Cannot remove directory C:\\AREA\\KSTTMP: No such file or directory");
}

// A file system as a second run sees it, with the wait limit given in seconds.
std::unique_ptr<FileSystem> OtherRun(const TempBoard& board, const char* waitSeconds) {
  Environment env = board.env();
  // Has to be set before the file system is made from this environment. With "0" a held lock is
  // given up on at once, with "1" after a second.
  env.Set("KESTAL_LOCK_WAIT", waitSeconds);
  return MakeHostFileSystem(env);
}

TEST_F(HostFileSystemTest, LockedDirectoryIsWaitedForUntilTheLimitThenGivenUp) {
  board_.MakeDir("AREA");
  // The callback is for having to wait, so it must not run when the lock is free. The lock is held
  // for as long as first.lock exists.
  LockResult first = fs_->LockDirectories({"C:\\AREA"}, [] { FAIL() << "nobody holds it yet"; });
  ASSERT_NE(first.lock, nullptr);

  int waits = 0;
  // Asks under a name in another case: the lock belongs to the directory, not to the spelling of
  // its path.
  LockResult second = OtherRun(board_, "1")->LockDirectories({"c:\\area"}, [&] { ++waits; });
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_EQ(second.waitedSeconds, 1);
  EXPECT_GE(waits, 1);

  first.lock.reset();
  // The file system made here is a temporary, gone at the end of the statement, so the returned
  // lock must not need it to stay alive.
  LockResult third = OtherRun(board_, "0")->LockDirectories({"C:\\AREA"}, [] { FAIL() << "it is free"; });
  EXPECT_NE(third.lock, nullptr);
  // Nothing on disk stands for a lock.
  EXPECT_TRUE(Entries("AREA").empty());
}

TEST_F(HostFileSystemTest, WaitEndsWhenTheOtherRunLetsGo) {
  board_.MakeDir("AREA");
  LockResult first = fs_->LockDirectories({"C:\\AREA"}, [] {});
  ASSERT_NE(first.lock, nullptr);
  // Lets go after 300 ms. The main thread does not touch first.lock until it has joined this
  // thread.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.lock.reset();
  });
  int waits = 0;
  // The limit of 30 seconds is far beyond the 300 ms, so getting the lock means that the release
  // ended the wait.
  LockResult second = OtherRun(board_, "30")->LockDirectories({"C:\\AREA"}, [&] { ++waits; });
  release.join();
  EXPECT_NE(second.lock, nullptr);
  EXPECT_GE(waits, 1);
}

TEST_F(HostFileSystemTest, OneDirectoryUnderSeveralNamesIsLockedOnceAndMissingOnesNotAtAll) {
  board_.MakeDir("AREA");
  symlink(board_.Host("AREA").c_str(), board_.Host("ALIAS").c_str());
  auto fs = OtherRun(board_, "0");
  // The first four names lead to one directory. Locking it once for each name could make the run
  // wait for itself, so they must be recognised as the same. The missing directory and the
  // unmapped drive are passed over without failing the call.
  LockResult held = fs->LockDirectories({"C:\\AREA", "c:\\area", board_.Host("AREA"), "C:\\ALIAS", "C:\\NONE",
                                         "D:\\UNMAPPED"},
                                        [] { FAIL() << "waited for itself"; });
  EXPECT_NE(held.lock, nullptr);
  // Another run that comes by way of the link finds the directory held.
  EXPECT_EQ(OtherRun(board_, "0")->LockDirectories({"C:\\ALIAS"}, [] {}).lock, nullptr);
}

// The kernel lets go of a killed holder's lock; no lock file is left to clear.
TEST_F(HostFileSystemTest, KilledHolderLeavesNoLock) {
  board_.MakeDir("AREA");
  // Carries one byte from the child when it has tried for the lock, so the parent need not guess
  // how long that takes.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockResult held = fs_->LockDirectories({"C:\\AREA"}, [] {});
    char byte = held.lock ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Keeps the child alive, and the lock with it, until the parent's SIGKILL.
    pause();
    // _exit leaves without running the exit handlers or flushing the output buffers that were
    // copied from the parent.
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(byte, 'y');
  // Shows that the lock is really held while the child lives; without this the last check would
  // prove little.
  EXPECT_EQ(OtherRun(board_, "0")->LockDirectories({"C:\\AREA"}, [] {}).lock, nullptr);
  kill(child, SIGKILL);
  // Waits until the child is gone, since kill returns without waiting for that, and the lock goes
  // with the process.
  waitpid(child, nullptr, 0);
  EXPECT_NE(OtherRun(board_, "0")->LockDirectories({"C:\\AREA"}, [] {}).lock, nullptr);
  EXPECT_TRUE(Entries("AREA").empty());
}

TEST_F(HostFileSystemTest, RemoveWorkFilesTakesOnlyTheWritersHiddenFiles) {
  // Only the first two names fit: .kestal-, eight hex digits in lower case, .tmp. The others miss
  // by upper case, seven digits, other letters, another ending or the missing dot.
  for (const char* name : {".kestal-0123abcd.tmp", ".kestal-ffffffff.tmp", ".kestal-0123ABCD.tmp",
                           ".kestal-0123abc.tmp", ".kestal-notes.tmp", ".kestal-0123abcd.txt", "KSTS.TMP",
                           "kestal-0123abcd.tmp", "FILES.BBS"}) {
    board_.Write(std::string("AREA/") + name, "x");
  }
  // The directory and the link below have fitting names but are not ordinary files, so both must
  // stay.
  board_.MakeDir("AREA/.kestal-11111111.tmp");
  symlink("FILES.BBS", board_.Host("AREA/.kestal-22222222.tmp").c_str());
  fs_->RemoveWorkFiles("c:\\area");
  EXPECT_EQ(Entries("AREA"), (std::vector<std::string>{".kestal-0123ABCD.tmp", ".kestal-0123abc.tmp",
                                                      ".kestal-0123abcd.txt", ".kestal-11111111.tmp",
                                                      ".kestal-22222222.tmp", ".kestal-notes.tmp", "FILES.BBS",
                                                      "KSTS.TMP", "kestal-0123abcd.tmp"}));
  fs_->RemoveWorkFiles("C:\\NONE");  // nothing to do, nothing to report
}

// One pass over the directory does what RemoveWorkFiles and a lookup of the
// work file would: the work file goes as FileExists finds it.
TEST_F(HostFileSystemTest, RemoveLeftoversTakesTheHiddenFilesAndTheWorkFileAsALookupFindsIt) {
  // At most one work file goes in each row. With ksts.tmp and Ksts.Tmp there is no exact match, so
  // the first in byte order, Ksts.Tmp, is taken and ksts.tmp stays.
  struct Case {
    std::string label;
    std::vector<std::string> files;
    std::vector<std::string> left;
  } cases[] = {
      {"exact name", {"KSTS.TMP", ".kestal-0123abcd.tmp", "FILES.BBS"}, {"FILES.BBS"}},
      {"another case", {"ksts.tmp", "FILES.BBS"}, {"FILES.BBS"}},
      {"the exact name before another case", {"KSTS.TMP", "ksts.tmp"}, {"ksts.tmp"}},
      {"the first of other cases", {"ksts.tmp", "Ksts.Tmp"}, {"ksts.tmp"}},
      {"none there", {"FILES.BBS", "KSTS.TMP.OLD"}, {"FILES.BBS", "KSTS.TMP.OLD"}},
  };
  for (const Case& c : cases) {
    // Clears what the row before left, so that each starts with just its own files.
    stdfs::remove_all(board_.Host("AREA"));
    for (const std::string& name : c.files) board_.Write("AREA/" + name, "x");
    fs_->RemoveLeftovers("c:\\area", "KSTS.TMP");
    EXPECT_EQ(Entries("AREA"), c.left) << c.label;
  }
  // No ordinary file to FileExists: left alone. A link to one goes, its target stays.
  stdfs::remove_all(board_.Host("AREA"));
  board_.MakeDir("AREA/KSTS.TMP");
  symlink("GONE", board_.Host("AREA/ksts.tmp").c_str());
  fs_->RemoveLeftovers("C:\\AREA", "KSTS.TMP");
  EXPECT_EQ(Entries("AREA"), (std::vector<std::string>{"KSTS.TMP", "ksts.tmp"}));
  stdfs::remove_all(board_.Host("AREA"));
  board_.Write("AREA/FILES.BBS", "x");
  symlink("FILES.BBS", board_.Host("AREA/KSTS.TMP").c_str());
  fs_->RemoveLeftovers("C:\\AREA", "KSTS.TMP");
  EXPECT_EQ(Entries("AREA"), (std::vector<std::string>{"FILES.BBS"}));
  fs_->RemoveLeftovers("C:\\NONE", "KSTS.TMP");  // nothing to do, nothing to report
}

TEST_F(HostFileSystemTest, LinkTargetFollowsLinksToTheirFileAndReportsLoopsAndDeadEnds) {
  board_.Write("LISTS/A.BBS", "x");
  board_.Write("AREA/PLAIN.BBS", "x");
  board_.MakeDir("AREA");
  symlink("../LISTS/A.BBS", board_.Host("AREA/ONE").c_str());
  // A chain of two links: TWO leads to ONE, which leads to ../LISTS/A.BBS, each target being read
  // from AREA.
  symlink("ONE", board_.Host("AREA/TWO").c_str());
  symlink("LOOP2", board_.Host("AREA/LOOP1").c_str());
  symlink("LOOP1", board_.Host("AREA/LOOP2").c_str());
  symlink("GONE.BBS", board_.Host("AREA/DEAD").c_str());
  // A path that is no link comes back as given, even if the file is missing or the drive unmapped;
  // the caller meets that error when it uses the path. A followed link comes back as a host path.
  struct Case {
    const char* path;
    bool ok;
    std::string result;  // the path, or the error
  } cases[] = {
      {"C:\\AREA\\PLAIN.BBS", true, "C:\\AREA\\PLAIN.BBS"},
      {"C:\\AREA\\MISSING.BBS", true, "C:\\AREA\\MISSING.BBS"},
      {"D:\\FILES.BBS", true, "D:\\FILES.BBS"},
      {"C:\\AREA\\ONE", true, board_.Host("LISTS/A.BBS")},
      {"c:\\area\\two", true, board_.Host("LISTS/A.BBS")},
      {"C:\\AREA\\LOOP1", false, "Cannot follow the link C:\\AREA\\LOOP1: Too many levels of symbolic links"},
      {"C:\\AREA\\DEAD", false, "Cannot follow the link C:\\AREA\\DEAD: No such file or directory"},
  };
  for (const Case& c : cases) {
    PathResult target = fs_->LinkTarget(c.path);
    EXPECT_EQ(target.ok, c.ok) << c.path;
    EXPECT_EQ(target.ok ? target.path : target.error, c.result) << c.path;
  }
}

// Root may write anything, so for root only the write bits make a file read-only.
TEST_F(HostFileSystemAsRoot, ReadOnlyIsAFileWithoutWriteBits) {
  struct Case {
    mode_t mode;
    // One write bit for anyone is enough to make this false: 0020, writing for the group alone, is
    // not read-only, while 0400 is.
    bool readOnly;
  } cases[] = {{0644, false}, {0600, false}, {0200, false}, {0020, false}, {0444, true}, {0400, true}, {0, true}};
  for (const Case& c : cases) {
    board_.Write("AREA/FILES.BBS", "x");
    GiveAway(board_.Host("AREA/FILES.BBS"), c.mode);
    EXPECT_EQ(fs_->IsReadOnly("C:\\AREA\\FILES.BBS"), c.readOnly) << std::oct << c.mode;
  }
  // A missing file does not count as read-only.
  EXPECT_FALSE(fs_->IsReadOnly("C:\\AREA\\NONE.BBS"));
}

TEST(HostFileSystemDrives, ChangingDirectoryFollowsTheDriveMapping) {
  TempBoard board;
  board.MakeDir("AREA/DEEP");
  // Drive D lies inside drive C, and its mapping ends in a slash, which must not show up doubled
  // in the directory reported below.
  Environment env({{"KESTAL_DRIVE_C", board.root()}, {"KESTAL_DRIVE_D", board.Host("AREA") + "/"}});
  auto fs = MakeHostFileSystem(env);
  std::string start = fs->CurrentDirectory();
  ASSERT_TRUE(fs->ChangeDirectory("D:\\DEEP"));
  EXPECT_EQ(fs->CurrentDirectory(), board.Host("AREA/DEEP"));
  ASSERT_TRUE(fs->ChangeDirectory("C:\\area"));
  EXPECT_EQ(fs->CurrentDirectory(), board.Host("AREA"));
  EXPECT_EQ(fs->ChangeDirectory("D:\\NONE").error, "Cannot change to directory D:\\NONE: No such file or directory");
  ASSERT_TRUE(fs->ChangeDirectory(start));
}

TEST(HostFileSystemDrives, RelativeMappingIsTakenFromTheStartingDirectory) {
  TempBoard board;
  board.Write("BBS/FILES.BBS", "x");
  std::string start = stdfs::current_path().string();
  // Changed before the file system is made, so that the mapping "BBS" means the directory inside
  // the board.
  ASSERT_EQ(chdir(board.root().c_str()), 0);
  auto fs = MakeHostFileSystem(Environment(std::map<std::string, std::string>{{"KESTAL_DRIVE_C", "BBS"}}));
  // Moves away from the starting directory. Were the mapping still relative, drive C would now
  // mean /BBS and the file would not be found.
  ASSERT_TRUE(fs->ChangeDirectory("/"));
  EXPECT_TRUE(fs->FileExists("C:\\FILES.BBS"));
  ASSERT_EQ(chdir(start.c_str()), 0);
}

}  // namespace
}  // namespace kestal
