/*
 * Runs the host file system against real directories and checks how drive paths become host paths,
 * and how files are read, listed, replaced, renamed and deleted. Most tests set up files through
 * board_ with host paths, act through fs_ with drive paths, and look at the outcome through board_
 * again, so a wrong path mapping cannot hide its own effect. Drive C stands for the root of the
 * board; the drive tests at the end build their own environments. Failures come back as text,
 * which is compared word for word.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
    // The iterator leaves out "." and ".." but gives the rest in no fixed order, hence the sort.
    // Because hidden names are kept, a work file left behind by a writer shows up here although
    // ListFiles would pass over it.
    for (const auto& entry : stdfs::directory_iterator(board_.Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_F(HostFileSystemTest, ResolvesDrivePathsCaseAndSeparators) {
  board_.Write("FILES/MISC/FILES.BBS", "x");
  // Letter case, slash direction and doubled separators make no difference to what is found. A
  // path with no separator after the colon, such as C:FILES\MISC, is taken from the root of the
  // drive.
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
  // Neither this spelling nor the next one exists exactly, so byte order decides. Capitals come
  // before small letters: README.TXT and ReadMe.txt first differ at the third character, where "A"
  // (0x41) comes before "a" (0x61), so README.TXT wins.
  EXPECT_EQ(fs_->HostPath("C:\\A\\Readme.Txt"), board_.Host("A/README.TXT"));
  EXPECT_EQ(fs_->ReadFile("C:\\A\\readme.TXT").data, "upper");
}

TEST_F(HostFileSystemTest, UnmappedDriveHasNothingAndSaysWhichVariableToSet) {
  EXPECT_FALSE(fs_->FileExists("D:\\FILES\\FILES.BBS"));
  EXPECT_FALSE(fs_->DirectoryExists("D:\\"));
  EXPECT_EQ(fs_->HostPath("D:\\FILES"), std::nullopt);
  EXPECT_EQ(fs_->ReadFile("D:\\FILES\\FILES.BBS").error,
            "Cannot open D:\\FILES\\FILES.BBS: drive D: is not mapped (set KESTAL_DRIVE_D)");
  // The message quotes the path as it was given, but names the drive and the variable in capitals.
  EXPECT_EQ(fs_->ReadFile("d:\\files.bbs").error,
            "Cannot open d:\\files.bbs: drive D: is not mapped (set KESTAL_DRIVE_D)");
  std::string error;
  EXPECT_EQ(fs_->CreateFile("E:\\KSTS.TMP", &error), nullptr);
  EXPECT_EQ(error, "Cannot create E:\\KSTS.TMP: drive E: is not mapped (set KESTAL_DRIVE_E)");
  ListResult list = fs_->ListFiles("D:\\FILES");
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error, "Cannot read directory D:\\FILES: drive D: is not mapped (set KESTAL_DRIVE_D)");
  // One unmapped side is enough to fail. C:\A does not exist either, yet the drive is what gets
  // reported.
  EXPECT_EQ(fs_->Rename("C:\\A", "D:\\A").error,
            "Cannot rename C:\\A to D:\\A: drive D: is not mapped (set KESTAL_DRIVE_D)");
}

TEST_F(HostFileSystemTest, FileExistsOnlyForReadableOrdinaryFiles) {
  board_.Write("A/FILE.ZIP", "x");
  board_.MakeDir("A/SUBDIR");
  symlink(board_.Host("A/FILE.ZIP").c_str(), board_.Host("A/LINK.ZIP").c_str());
  symlink(board_.Host("A/SUBDIR").c_str(), board_.Host("A/DIRLINK").c_str());
  symlink(board_.Host("A/GONE").c_str(), board_.Host("A/DANGLING").c_str());
  // A plain open of a FIFO for reading waits for a writer, so a check that simply opened the file
  // could hang here.
  mkfifo(board_.Host("A/FIFO").c_str(), 0666);
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"C:\\A\\FILE.ZIP", true}, {"C:\\A\\file.zip", true}, {"C:\\A\\LINK.ZIP", true},
      {"C:\\A\\SUBDIR", false},  {"C:\\A\\DIRLINK", false}, {"C:\\A\\DANGLING", false},
      {"C:\\A\\FIFO", false},    {"C:\\A\\*.ZIP", false},   {"C:\\A\\FILE.?IP", false},
      {"", false},               {"C:\\A\\NONE.ZIP", false}, {"C:\\A\\FILE.ZIP\\X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_->FileExists(c.path), c.exists) << c.path;
}

TEST_F(HostFileSystemTest, ReadFileGivesBytesUnchangedAndNamesFailures) {
  // The length is given because the data holds a NUL. Both orders of carriage return and line
  // feed, the 0x1a that ends DOS text files, and a byte above 127 must all come through as they
  // are.
  std::string bytes("A\r\nB\n\r\x1a\0\xff", 9);
  board_.Write("A/DATA.BIN", bytes);
  ReadResult read = fs_->ReadFile("C:\\A\\DATA.BIN");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.data, bytes);
  EXPECT_EQ(fs_->ReadFile("C:\\A\\NONE").error, "Cannot open C:\\A\\NONE: No such file or directory");
  // POSIX lets a directory be opened for reading and fails only at the read, so this error has to
  // be caught after the open as well.
  EXPECT_EQ(fs_->ReadFile("C:\\A").error, "Cannot open C:\\A: Is a directory");
}

TEST_F(HostFileSystemTest, WriterReplacesFileOfOtherCaseAndKeepsItsName) {
  board_.Write("AREA/files.bbs", "old\r\n");
  std::string error;
  auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", &error);
  ASSERT_NE(writer, nullptr) << error;
  writer->WriteLine("new");
  // Until the commit the old file stands, and the work file is hidden.
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "old\r\n");
  EXPECT_EQ(fs_->ListFiles("C:\\AREA").names, std::vector<std::string>{"files.bbs"});
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "new\r\n");
  // Only the stored lower-case name is left: the commit made no second file named FILES.BBS, and
  // the hidden work file has gone.
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"files.bbs"});
}

TEST_F(HostFileSystemTest, WriterKeepsThePermissionsOfTheFileItReplaces) {
  board_.Write("AREA/FILES.BBS", "old");
  chmod(board_.Host("AREA/FILES.BBS").c_str(), 0640);
  auto writer = fs_->CreateFile("C:\\AREA\\FILES.BBS", nullptr);
  ASSERT_NE(writer, nullptr);
  writer->Write("new");
  ASSERT_TRUE(writer->Commit());
  struct stat st;
  ASSERT_EQ(stat(board_.Host("AREA/FILES.BBS").c_str(), &st), 0);
  // The new text is written to a separate work file, so the old mode has to be carried over to it.
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
    // The writer goes out of scope without a commit, so its destructor has to remove the work
    // file, even after this much data. The second block checks the same for a name that did not
    // exist before.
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
  rlimit small = saved;
  // Only the soft limit is lowered, because a process may raise that again up to the hard limit
  // without special rights.
  small.rlim_cur = 100 * 1024;
  // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit fails with
  // "File too large" instead, which is the error the commit has to report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Each line takes 24 characters plus CR LF, so 10000 lines make 260000 bytes, well over the
  // limit of 102400.
  for (int i = 0; i < 10000; ++i) writer->WriteLine("A LINE OF A HUGE LISTING");
  IoResult result = writer->Commit();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, "Cannot write C:\\AREA\\FILES.BBS: File too large");
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "old listing\r\n");
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"FILES.BBS"});
  // The failed commit has already removed the work file; destroying the writer afterwards must not
  // disturb the old file.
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
  // Byte order puts digits first, then capitals, the underscore, small letters and bytes above
  // 127, which therefore must be compared as unsigned. LONGNAME_SAME.ZIP precedes
  // LONGNAME_SAME_1.ZIP because the dot (0x2e) is lower than the underscore (0x5f). A link counts
  // when it leads to an ordinary file.
  std::vector<std::string> expected = {"1",        "A.ZIP",           "B.TXT",           "LINK.ZIP",
                                       "LONGNAM",  "LONGNAME",        "LONGNAME_SAME.ZIP", "LONGNAME_SAME_1.ZIP",
                                       "README",   "_X",              "b.txt",           "\xe9t\xe9.txt"};
  EXPECT_EQ(list.names, expected);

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
  // The fixed seed gives the same names on every run, and unsigned overflow simply wraps. With 32
  // bits the first state is 3429651764: modulo 7 it is 0, which picks "document_", the shifted
  // value modulo 1000 is 77, and bit 0x10000 is clear, so the name is document_77.
  unsigned state = 7;
  for (int i = 0; i < 600; ++i) {
    state = state * 1103515245u + 12345u;
    std::string name = stems[state % 7] + std::to_string((state >> 8) % 1000);
    if (state & 0x10000) name += ".ZIP";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Names drawn twice would be a single file on disk, so the expected list must hold them once.
  // unique drops only neighbours, which is why the sort comes first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) board_.Write("BIG/" + name, "");
  board_.Write("BIG/.hidden", "");

  ListResult list = fs_->ListFiles("C:\\BIG");
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.names, names);
}

TEST_F(HostFileSystemTest, RenameReplacesTargetOfOtherCaseUnderItsStoredName) {
  board_.Write("AREA/files.bbs", "old");
  board_.Write("AREA/KSTS.TMP", "new");
  // The target is looked up without regard to case and its stored name reused; a plain host rename
  // on a case-sensitive disk would leave files.bbs and FILES.BBS side by side.
  ASSERT_TRUE(fs_->Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS"));
  EXPECT_EQ(Entries("AREA"), std::vector<std::string>{"files.bbs"});
  EXPECT_EQ(board_.Read("AREA/files.bbs"), "new");
  EXPECT_EQ(fs_->Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\X").error,
            "Cannot rename C:\\AREA\\KSTS.TMP to C:\\AREA\\X: No such file or directory");
}

TEST_F(HostFileSystemTest, DeleteAndDirectories) {
  board_.Write("AREA/OLD.ZIP", "x");
  ASSERT_TRUE(fs_->DeleteFile("C:\\AREA\\old.zip"));
  EXPECT_FALSE(board_.Exists("AREA/OLD.ZIP"));
  EXPECT_EQ(fs_->DeleteFile("C:\\AREA\\OLD.ZIP").error, "Cannot delete C:\\AREA\\OLD.ZIP: No such file or directory");

  ASSERT_TRUE(fs_->MakeDirectory("C:\\AREA\\KSTTMP"));
  EXPECT_TRUE(fs_->DirectoryExists("C:\\AREA\\ksttmp"));
  // Making a directory that already exists is a failure, not a silent success.
  EXPECT_FALSE(fs_->MakeDirectory("C:\\AREA\\KSTTMP"));
  ASSERT_TRUE(fs_->RemoveDirectory("C:\\AREA\\KSTTMP"));
  EXPECT_FALSE(board_.Exists("AREA/KSTTMP"));
  EXPECT_EQ(fs_->RemoveDirectory("C:\\AREA\\KSTTMP").error,
            "Cannot remove directory C:\\AREA\\KSTTMP: No such file or directory");
}

TEST(HostFileSystemDrives, CurrentDriveIsTheLongestMappingHoldingTheCurrentDirectory) {
  TempBoard board;
  board.MakeDir("AREA/DEEP");
  board.MakeDir("AREAS");
  // The mappings nest, so C:\area\deep lies under all three and the longest, E, wins. The trailing
  // slash of D and the ".." of E must not affect the comparison. C:\AREAS begins with the text of
  // D's path but is no part of it, so whole components have to match. The host root lies under no
  // mapping and gives C.
  Environment env({{"KESTAL_DRIVE_C", board.root()},
                   {"KESTAL_DRIVE_D", board.Host("AREA") + "/"},
                   {"KESTAL_DRIVE_E", board.Host("AREA/DEEP/../DEEP")}});
  auto fs = MakeHostFileSystem(env);
  std::string start = fs->CurrentDirectory();

  struct Case {
    const char* to;
    char drive;
  } cases[] = {
      {"C:\\", 'C'}, {"D:\\", 'D'}, {"C:\\AREAS", 'C'}, {"C:\\area\\deep", 'E'}, {"/", 'C'},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs->ChangeDirectory(c.to)) << c.to;
    EXPECT_EQ(fs->CurrentDrive(), c.drive) << c.to;
  }
  ASSERT_TRUE(fs->ChangeDirectory("D:\\DEEP"));
  EXPECT_EQ(fs->CurrentDirectory(), board.Host("AREA/DEEP"));
  EXPECT_EQ(fs->ChangeDirectory("D:\\NONE").error, "Cannot change to directory D:\\NONE: No such file or directory");
  ASSERT_TRUE(fs->ChangeDirectory(start));
}

TEST(HostFileSystemDrives, RelativeMappingIsTakenFromTheStartingDirectory) {
  TempBoard board;
  board.Write("BBS/FILES.BBS", "x");
  std::string start = stdfs::current_path().string();
  ASSERT_EQ(chdir(board.root().c_str()), 0);
  auto fs = MakeHostFileSystem(Environment(std::map<std::string, std::string>{{"KESTAL_DRIVE_C", "BBS"}}));
  // Leaving the starting directory is the point: if "BBS" were still looked up relative to the
  // current directory, the next check would search /BBS and fail.
  ASSERT_TRUE(fs->ChangeDirectory("/"));
  EXPECT_TRUE(fs->FileExists("C:\\FILES.BBS"));
  ASSERT_EQ(chdir(start.c_str()), 0);
}

}  // namespace
}  // namespace kestal
