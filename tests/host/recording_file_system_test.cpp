// The file system of a dry run: reads pass through, every change is recorded
// and read back in the same run, and nothing reaches the file system beneath.

#include "host/recording_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "host/recording_command_runner.h"
#include "support/memory_file_system.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

namespace stdfs = std::filesystem;

// A disk that counts how often a whole file is read from it.
class CountingDisk : public testing::MemoryFileSystem {
 public:
  // The count goes up before the read is passed on, so a read that fails counts as well.
  ReadResult ReadFile(const std::string& path) override {
    ++reads;
    return MemoryFileSystem::ReadFile(path);
  }
  // The tests note the value first and compare it afterwards, so reads made earlier in a test do
  // not disturb the result.
  int reads = 0;
};

class RecordingOnMemory : public ::testing::Test {
 protected:
  // Everything here is done on disk_ directly, so it belongs to the state found before the run and
  // gives no line in shown_. The area starts with one 14-byte listing and one archive, and C:\BBS
  // is already the current directory.
  void SetUp() override {
    disk_.AddDirectory("C:\\BBS");
    disk_.AddFile("C:\\AREA\\FILES.BBS", "OLD.ZIP  Old\r\n");
    disk_.AddFile("C:\\AREA\\OLD.ZIP", "zip");
    ASSERT_TRUE(disk_.ChangeDirectory("C:\\BBS"));
    // Lines are kept in the order they are told, so a test can check both their wording and the
    // moment at which each one appears.
    fs_.ShowChangesTo([this](const std::string& line) { shown_.push_back(line); });
  }

  // Returns an empty string once the file is committed, and otherwise the error text of the step
  // that failed, so a caller compares with "" for success and with a message for a refusal.
  static std::string Write(FileSystem& fs, const std::string& path, const std::string& bytes) {
    std::string error;
    // The path serves both as the file to create and as the one it is to be like. The latter need
    // not exist: KSTS.TMP is on neither file system when it is first written.
    std::unique_ptr<FileWriter> writer = fs.CreateFileLike(path, path, &error);
    if (!writer) return error;
    writer->Write(bytes);
    IoResult committed = writer->Commit();
    return committed ? "" : committed.error;
  }

  CountingDisk disk_;
  // Built on disk_ by reference, so disk_ has to stand above it: members are made in order of
  // declaration and destroyed in reverse.
  RecordingFileSystem fs_{disk_};
  std::vector<std::string> shown_;
};

TEST_F(RecordingOnMemory, AListingReplacedThroughItsWorkFileIsReadBackAndNeverWritten) {
  ASSERT_EQ(Write(fs_, "C:\\AREA\\KSTS.TMP", "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n"), "");
  // The line waits: a rename of the work file makes one line of the two.
  EXPECT_TRUE(shown_.empty());
  // The target exists already, on the disk beneath, and the rename takes its place instead of
  // being refused.
  ASSERT_TRUE(fs_.Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS"));
  EXPECT_EQ(shown_, std::vector<std::string>{"Would replace C:\\AREA\\FILES.BBS (2 lines, through KSTS.TMP)"});

  // The run reads what it would have written, by every way of reading.
  EXPECT_EQ(fs_.ReadFile("C:\\AREA\\FILES.BBS").data, "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n");
  // The lower-case path finds the file recorded in upper case. The limit of 100 is above the 28
  // bytes held, so the whole content comes back.
  EXPECT_EQ(fs_.ReadFileUpTo("c:\\area\\files.bbs", 100).data, "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n");
  // A limit of 10 is below the 28 bytes, so the answer is flagged as too large.
  EXPECT_TRUE(fs_.ReadFileUpTo("C:\\AREA\\FILES.BBS", 10).tooLarge);
  EXPECT_EQ(fs_.ViewFile("C:\\AREA\\FILES.BBS").view->bytes(), "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n");
  EXPECT_EQ(fs_.ReadFileWatched("C:\\AREA\\FILES.BBS").view->bytes(), "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n");
  EXPECT_FALSE(fs_.FileExists("C:\\AREA\\KSTS.TMP"));
  // Two lines of 14 bytes each, counting CR and LF, make 28. The size comes from the recorded
  // bytes, as the listing on the disk has 14.
  EXPECT_EQ(fs_.EntryAt("C:\\AREA\\FILES.BBS")->size, 28u);

  // The disk beneath is as it was.
  EXPECT_EQ(disk_.Contents("C:\\AREA\\FILES.BBS"), "OLD.ZIP  Old\r\n");
  // Contents asks the disk itself, past the recording, and finds that the work file was never made
  // there.
  EXPECT_FALSE(disk_.Contents("C:\\AREA\\KSTS.TMP"));
  // The work file, written and renamed away, changes nothing. The listing
  // on the disk, of another size, is not read again to tell.
  const int reads = disk_.reads;
  // Net changes compare the end of the run with the disk, not step by step: a create and a rename
  // come out as one replacement. Sizes of 28 and 14 already prove the files differ.
  EXPECT_EQ(fs_.NetChanges(), std::vector<std::string>{"would replace C:\\AREA\\FILES.BBS"});
  EXPECT_EQ(disk_.reads, reads);

  // Sorted again to the same bytes: said so, and still a replacement.
  ASSERT_EQ(Write(fs_, "C:\\AREA\\KSTS.TMP", "NEW.ZIP  New\r\nOLD.ZIP  Old\r\n"), "");
  ASSERT_TRUE(fs_.Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS"));
  // "Now" is the state inside the run: the bytes equal the recorded listing of 28 bytes, although
  // the disk still holds another one of 14.
  EXPECT_EQ(shown_.back(), "Would replace C:\\AREA\\FILES.BBS (2 lines, through KSTS.TMP; the same bytes as now)");
  EXPECT_EQ(fs_.ChangeLines(), shown_);

  // Back to what the disk holds: read once to tell.
  ASSERT_EQ(Write(fs_, "C:\\AREA\\KSTS.TMP", "OLD.ZIP  Old\r\n"), "");
  // The recorded listing is 14 bytes again, as long as the one on the disk, so the size alone can
  // no longer tell them apart.
  ASSERT_TRUE(fs_.Rename("C:\\AREA\\KSTS.TMP", "C:\\AREA\\FILES.BBS"));
  // Noted after the rename, so that the one extra read expected below is the one NetChanges makes
  // to compare the bytes.
  const int readsBack = disk_.reads;
  EXPECT_EQ(fs_.NetChanges(),
            std::vector<std::string>{"would write C:\\AREA\\FILES.BBS anew, with the bytes it holds now"});
  EXPECT_EQ(disk_.reads, readsBack + 1);
}

TEST_F(RecordingOnMemory, AFileWrittenUnderItsNameIsToldAtTheNextCall) {
  ASSERT_EQ(Write(fs_, "C:\\AREA\\FILES.BAK", "a\r\nb\r\n"), "");
  EXPECT_TRUE(shown_.empty());
  // This only asks about another file, yet it is enough to release the waiting line, since the
  // call shows that no rename of FILES.BAK came next.
  EXPECT_FALSE(fs_.IsReadOnly("C:\\AREA\\FILES.BBS"));
  EXPECT_EQ(shown_, std::vector<std::string>{"Would write C:\\AREA\\FILES.BAK (2 lines)"});
  ASSERT_EQ(Write(fs_, "C:\\AREA\\FILES.BAK", "a\r\nb\r\n"), "");
  ASSERT_EQ(Write(fs_, "C:\\AREA\\EMPTY.BBS", ""), "");
  // The second write of FILES.BAK is compared with the first, recorded one, as the disk has no
  // such file. The line for EMPTY.BBS is included though no other file call followed its write.
  EXPECT_EQ(fs_.ChangeLines(), (std::vector<std::string>{
                                   "Would write C:\\AREA\\FILES.BAK (2 lines)",
                                   "Would replace C:\\AREA\\FILES.BAK (2 lines, the same bytes as now)",
                                   "Would write C:\\AREA\\EMPTY.BBS (empty)",
                               }));
  // Two writes of FILES.BAK fold into one creation, because the disk never had it. The order is by
  // path, so EMPTY.BBS comes first although it was written last.
  EXPECT_EQ(fs_.NetChanges(), (std::vector<std::string>{"would create C:\\AREA\\EMPTY.BBS",
                                                        "would create C:\\AREA\\FILES.BAK"}));
}

TEST_F(RecordingOnMemory, DeletedFilesAreGoneAndNewOnesListedForTheRestOfTheRun) {
  ASSERT_TRUE(fs_.DeleteFile("C:\\AREA\\OLD.ZIP"));
  ASSERT_EQ(Write(fs_, "C:\\AREA\\NEW.TXT", "new"), "");
  ASSERT_EQ(Write(fs_, "C:\\AREA\\.hidden", "h"), "");
  EXPECT_FALSE(fs_.FileExists("C:\\AREA\\OLD.ZIP"));
  EXPECT_FALSE(fs_.EntryAt("C:\\AREA\\OLD.ZIP"));
  EXPECT_TRUE(fs_.FileExists("C:\\AREA\\new.txt"));  // a name made here, in any case
  // Both listings merge the disk with the recorded changes, but ListFiles leaves out the name that
  // begins with a dot, while ListEntries below gives it.
  EXPECT_EQ(fs_.ListFiles("C:\\AREA").names.ToStrings(), (std::vector<std::string>{"FILES.BBS", "NEW.TXT"}));
  std::vector<std::string> entries;
  for (const DirectoryEntry& entry : fs_.ListEntries("C:\\AREA").entries) entries.push_back(entry.name);
  EXPECT_EQ(entries, (std::vector<std::string>{".hidden", "FILES.BBS", "NEW.TXT"}));
  // The archive is gone only for the run; the disk still has it.
  EXPECT_TRUE(disk_.Contents("C:\\AREA\\OLD.ZIP"));
  // Sorted by path and not by time: the deletion came first in the run and stands last here.
  EXPECT_EQ(fs_.NetChanges(), (std::vector<std::string>{"would create C:\\AREA\\.hidden",
                                                        "would create C:\\AREA\\NEW.TXT",
                                                        "would delete C:\\AREA\\OLD.ZIP"}));
}

TEST_F(RecordingOnMemory, WhatTheDiskWouldRefuseIsRefused) {
  disk_.AddDirectory("C:\\LOCKED");
  disk_.SetReadOnly("C:\\LOCKED");
  std::string error;
  // Each row holds a call and the exact text it must fail with. The lambdas run later, one by one
  // in the loop, and reach fs_ through the fixture. Where Write is wrapped in Fail, the result is
  // a failure by construction, so the comparison of the text is what proves the refusal.
  const struct {
    std::function<IoResult()> change;
    std::string error;
  } cases[] = {
      {[&] { return fs_.DeleteFile("C:\\AREA\\NONE.ZIP"); }, "Cannot delete C:\\AREA\\NONE.ZIP: No such file or directory"},
      {[&] { return fs_.DeleteFile("C:\\AREA"); }, "Cannot delete C:\\AREA: Is a directory"},
      {[&] { return fs_.Rename("C:\\AREA\\NONE", "C:\\AREA\\X"); },
       "Cannot rename C:\\AREA\\NONE to C:\\AREA\\X: No such file or directory"},
      {[&] { return fs_.AppendToFile("C:\\AREA\\NONE", "x"); }, "Cannot write C:\\AREA\\NONE: No such file or directory"},
      {[&] { return fs_.RemoveDirectory("C:\\AREA"); }, "Cannot remove directory C:\\AREA: Directory not empty"},
      {[&] { return IoResult::Fail(Write(fs_, "C:\\GONE\\FILES.BBS", "x")); },
       "Cannot create C:\\GONE\\FILES.BBS: No such file or directory"},
      {[&] { return IoResult::Fail(Write(fs_, "C:\\LOCKED\\FILES.BBS", "x")); },
       "Cannot create C:\\LOCKED\\FILES.BBS: Permission denied"},
      {[&] { return IoResult::Fail(Write(fs_, "D:\\FILES.BBS", "x")); },
       "Cannot create D:\\FILES.BBS: drive D: is not mapped (set KESTAL_DRIVE_D)"},
  };
  for (const auto& c : cases) {
    IoResult result = c.change();
    EXPECT_FALSE(result.ok) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
  // A refused change leaves no trace: no line is told, and nothing counts towards the net changes.
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(fs_.NetChanges().empty());
  // What was deleted cannot be deleted again.
  ASSERT_TRUE(fs_.DeleteFile("C:\\AREA\\OLD.ZIP"));
  // The disk beneath still has the file, so this refusal, and that of the read below, can only
  // come from the recorded deletion.
  EXPECT_FALSE(fs_.DeleteFile("C:\\AREA\\OLD.ZIP"));
  EXPECT_FALSE(fs_.ReadFile("C:\\AREA\\OLD.ZIP").ok);
}

TEST_F(RecordingOnMemory, AppendsDirectoriesAndLeftoverWorkFiles) {
  ASSERT_TRUE(fs_.AppendToFile("C:\\AREA\\FILES.BBS", "UP.ZIP  Upload\r\n"));
  // The content is put together from the 14 bytes on the disk and the 16 appended in the run.
  EXPECT_EQ(fs_.ReadFile("C:\\AREA\\FILES.BBS").data, "OLD.ZIP  Old\r\nUP.ZIP  Upload\r\n");
  // Added on the disk while the run is under way, and empty, so its removal is accepted where that
  // of C:\AREA, which holds files, is refused.
  disk_.AddDirectory("C:\\AREA\\SUB");
  ASSERT_TRUE(fs_.RemoveDirectory("C:\\AREA\\SUB"));
  EXPECT_FALSE(fs_.DirectoryExists("C:\\AREA\\SUB"));

  disk_.AddFile("C:\\AREA\\.kestal-0000abcd.tmp", "half");
  disk_.AddFile("C:\\AREA\\ksts.tmp", "stale");
  // Takes the file with the .kestal- name, which is not passed in, and also the given work file
  // name, which matches in another case: KSTS.TMP finds ksts.tmp.
  fs_.RemoveLeftovers("C:\\AREA", "KSTS.TMP");
  EXPECT_FALSE(fs_.FileExists("C:\\AREA\\ksts.tmp"));
  EXPECT_TRUE(disk_.Contents("C:\\AREA\\ksts.tmp"));
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "Would add 16 bytes at the end of C:\\AREA\\FILES.BBS",
                        "Would remove the directory C:\\AREA\\SUB",
                        "Would remove the leftover work file C:\\AREA\\.kestal-0000abcd.tmp",
                        "Would remove the leftover work file C:\\AREA\\ksts.tmp",
                    }));
  // An append shows up as a replacement, since the file was there before with other bytes. The
  // paths are in byte order, capitals before small letters, which puts SUB ahead of ksts.tmp.
  EXPECT_EQ(fs_.NetChanges(), (std::vector<std::string>{"would delete C:\\AREA\\.kestal-0000abcd.tmp",
                                                        "would replace C:\\AREA\\FILES.BBS",
                                                        "would remove the directory C:\\AREA\\SUB",
                                                        "would delete C:\\AREA\\ksts.tmp"}));
}

TEST_F(RecordingOnMemory, AWorkDirectoryIsEnteredHereOnlyAndLeavesNothing) {
  // The name is relative and resolves against C:\BBS. KSTTMP does not exist yet, so it is recorded
  // as made first, and the work directory inside it second.
  WorkDirectoryResult made = fs_.MakeWorkDirectory("KSTTMP");
  ASSERT_TRUE(made.directory) << made.error;
  WorkDirectory& work = *made.directory;
  EXPECT_EQ(work.HostPath(), "C:\\BBS\\KSTTMP\\DRYRUN01");
  EXPECT_EQ(work.ShownName(), "KSTTMP\\DRYRUN01");
  ASSERT_TRUE(fs_.EnterDirectory(work.HostPath()));
  EXPECT_EQ(fs_.CurrentDirectory(), work.HostPath());
  EXPECT_EQ(disk_.CurrentDirectory(), "C:\\BBS");  // the process stays where it was
  // The dot means the directory entered in the recording, not the one the disk is in.
  EXPECT_TRUE(fs_.EmptyDirectory("."));
  // Records are kept with the work directory and can be read back, but they give no line among
  // those expected below.
  ASSERT_TRUE(work.Record("NEW 41"));
  EXPECT_EQ(work.Records(), std::vector<std::string>{"NEW 41"});
  ASSERT_TRUE(fs_.ChangeDirectory("C:\\BBS"));
  EXPECT_EQ(fs_.CurrentDirectory(), "C:\\BBS");
  // Undoes both steps in reverse: the work directory goes first, then KSTTMP, which this run had
  // made.
  ASSERT_TRUE(work.Remove());

  EXPECT_FALSE(fs_.DirectoryExists("C:\\BBS\\KSTTMP"));
  EXPECT_FALSE(disk_.DirectoryExists("C:\\BBS\\KSTTMP"));
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "Would make the directory C:\\BBS\\KSTTMP",
                        "Would make the work directory C:\\BBS\\KSTTMP\\DRYRUN01",
                        "Would remove the work directory C:\\BBS\\KSTTMP\\DRYRUN01",
                        "Would remove the directory C:\\BBS\\KSTTMP",
                    }));
  // What was made and removed again within the run cancels out.
  EXPECT_TRUE(fs_.NetChanges().empty());
}

// A board on the disk: every kind of change, and the tree is as it was, to
// the modes and times.
class RecordingOnHost : public ::testing::Test {
 protected:
  using Snapshot = std::map<std::string, std::string>;
  // Maps each path under the root to its mode, size and times. A file added, removed or touched
  // makes two snapshots differ, and the map's ordering makes the order of the directory walk
  // irrelevant. Access times are left out, since mere reading can move them.
  Snapshot Take() const {
    Snapshot snapshot;
    for (const auto& entry : stdfs::recursive_directory_iterator(board_.root())) {
      struct stat st;
      // lstat describes a link itself; stat would follow it, and a link replaced by a plain file
      // could go unnoticed.
      lstat(entry.path().c_str(), &st);
      snapshot[entry.path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                                        " " + std::to_string(st.st_ctim.tv_nsec);
    }
    return snapshot;
  }
  // The test moves the whole process into the board, so it goes back before board_ is destroyed
  // and before another test relies on the directory.
  void TearDown() override { stdfs::current_path(start_); }

  stdfs::path start_ = stdfs::current_path();
  testing::TempBoard board_;
  // Uses the environment of board_, which therefore has to be declared above it.
  std::unique_ptr<FileSystem> disk_ = MakeHostFileSystem(board_.env());
};

TEST_F(RecordingOnHost, NothingOnTheDiskChanges) {
  board_.Write("BBS/KESTAL.CTL", "C:\\BBS\r\n");
  board_.Write("REAL/FILES.BBS", "A.ZIP  a\r\n");
  board_.Write("AREA/OLD.ARJ", "arj");
  board_.Write("AREA/.kestal-0000abcd.tmp", "half");
  stdfs::create_symlink(board_.Host("REAL/FILES.BBS"), board_.Host("AREA/FILES.BBS"));
  ASSERT_TRUE(disk_->ChangeDirectory("C:\\BBS"));
  // Taken after the last direct change to the disk, so that any difference later is the
  // recording's doing.
  const Snapshot before = Take();

  RecordingFileSystem fs(*disk_);
  {
    // Held as a real run holds the area.
    LockResult held = fs.LockDirectories({"C:\\AREA"}, [] {});
    ASSERT_TRUE(held.lock);
    fs.RemoveLeftovers("C:\\AREA", "KSTS.TMP");
    // A linked listing is rewritten where it points, and read back through the link.
    PathResult target = fs.LinkTarget("C:\\AREA\\FILES.BBS");
    ASSERT_TRUE(target.ok);
    std::string error;
    // The work file stands beside the listing's real place, not beside the link, so the rename
    // stays within one directory.
    std::unique_ptr<FileWriter> work = fs.CreateFileLike(board_.Host("REAL/KSTS.TMP"), target.path, &error);
    ASSERT_TRUE(work) << error;
    work->WriteLine("B.ZIP  b");
    ASSERT_TRUE(work->Commit());
    ASSERT_TRUE(fs.Rename(board_.Host("REAL/KSTS.TMP"), target.path));
    // Read through the link, though the change was recorded under the target's path. WriteLine has
    // added the CR LF.
    EXPECT_EQ(fs.ReadFile("C:\\AREA\\FILES.BBS").data, "B.ZIP  b\r\n");
    std::unique_ptr<FileWriter> backup = fs.CreateFile("C:\\AREA\\FILES.BAK", &error);
    ASSERT_TRUE(backup) << error;
    ASSERT_TRUE(backup->Commit());
    ASSERT_TRUE(fs.DeleteFile("C:\\AREA\\OLD.ARJ"));
    ASSERT_TRUE(fs.AppendToFile("C:\\BBS\\KESTAL.CTL", "x"));
    WorkDirectoryResult made = fs.MakeWorkDirectory("KSTTMP");
    ASSERT_TRUE(made.directory) << made.error;
    ASSERT_TRUE(fs.EnterDirectory(made.directory->HostPath()));
    ASSERT_TRUE(fs.EmptyDirectory("."));
    ASSERT_TRUE(fs.ChangeDirectory("C:\\BBS"));
    ASSERT_TRUE(made.directory->Remove());
    // EnterDirectory was only recorded: the process is still where disk_ put it before the
    // snapshot.
    EXPECT_EQ(stdfs::current_path(), stdfs::path(board_.Host("BBS")));
  }
  // Compared after the block has ended, so letting go of the lock and the writers is covered too.
  EXPECT_EQ(Take(), before);
  // The listing appears under its real path in REAL, not under the link's. Neither KSTS.TMP nor
  // the work directory is named, as both were gone by the end.
  EXPECT_EQ(fs.NetChanges(), (std::vector<std::string>{
                                 "would delete " + board_.Host("AREA/.kestal-0000abcd.tmp"),
                                 "would create " + board_.Host("AREA/FILES.BAK"),
                                 "would delete " + board_.Host("AREA/OLD.ARJ"),
                                 "would replace " + board_.Host("BBS/KESTAL.CTL"),
                                 "would replace " + board_.Host("REAL/FILES.BBS"),
                             }));
}

TEST(RecordingCommandRunner, CommandsAreRecordedNotRunAndTheShellIsTheSysops) {
  struct Counting : CommandRunner {
    int runs = 0;
    int shells = 0;
    // Counts the call and answers 0, so a command that was passed through would show both in the
    // count and in the result.
    int Run(const std::string&) override { return ++runs, 0; }
    int RunInteractiveShell() override { return ++shells, 0; }
  } beneath;
  RecordingCommandRunner runner(beneath);
  std::vector<std::string> shown;
  runner.ShowChangesTo([&](const std::string& line) { shown.push_back(line); });
  EXPECT_EQ(runner.Run("arj x -y '/srv/bbs/FOO.ARJ'"), kCommandNotRun);
  EXPECT_EQ(runner.RunInteractiveShell(), 0);
  EXPECT_EQ(beneath.runs, 0);
  EXPECT_EQ(beneath.shells, 1);
  // The command is kept word for word. The shell, which was really started, is not listed.
  EXPECT_EQ(runner.Commands(), std::vector<std::string>{"arj x -y '/srv/bbs/FOO.ARJ'"});
  EXPECT_EQ(shown, std::vector<std::string>{"Not run: a dry run runs no outside program."});
}

}  // namespace
}  // namespace kestal
