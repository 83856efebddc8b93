/*
 * Checks which description, if any, is taken out of an archive, and what the operator is told when
 * none is. Archives the reader knows are written here as tar files and read in-process; for other
 * types a callback plays the archive program and fills the directory it is called in. Describe
 * runs one lookup and returns the origin and the lines together, while warnings and commands
 * gather in op_ and have to be cleared between cases. The board is a real temporary directory, and
 * the lookups may change the current directory of the process.
 */
#include "convert/archive_description.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/command_runner.h"
#include "host/run_end.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

namespace stdfs = std::filesystem;

// A member of an archive written for a test: a file with `data`, a symbolic
// link or a hard link to `data`, a folder, or a FIFO.
struct Member {
  enum Kind { kFile, kSymlink, kHardLink, kFolder, kFifo };
  std::string path;
  Kind kind = kFile;
  std::string data;
};

// A tar archive of the members, which the archive reader reads in-process.
void WriteTar(const std::string& hostPath, const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  // A failed ASSERT leaves only this function, not the test that called it, so the caller goes on
  // and fails at its own checks.
  ASSERT_EQ(archive_write_open_filename(a, hostPath.c_str()), ARCHIVE_OK);
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_perm(entry, 0644);
    switch (member.kind) {
      case Member::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header carries the size of the data that follows it, so the size has to be known
        // before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
        break;
      case Member::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.data.c_str());
        break;
      case Member::kHardLink:
        // A hard link is a regular file entry that also names its target. Its data is the target's
        // name, so no content is written for it below.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.data.c_str());
        break;
      case Member::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Member::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (member.kind == Member::kFile) archive_write_data(a, member.data.data(), member.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The host file system works on a real directory tree, and changing directory through it moves the
// whole process. The starting directory is therefore kept and restored, or later tests would run
// from inside a board.
class ArchiveDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = stdfs::current_path();
    board_.MakeDir("BBS");
    board_.MakeDir("FILES");
    ASSERT_TRUE(fs_->ChangeDirectory("C:\\BBS"));
    // The second entry has an extract command without the "%" that stands for the archive's path,
    // for the case where the command could not name the archive.
    table_.conversionEntries = {{".ARJ", "unused", "unarj %"}, {".NOMARK", "unused", "unarj"}};
    // The count is kept apart from the vector and has to agree with its two entries.
    table_.entryCount = 2;
    table_.linesRead = true;
  }
  void TearDown() override { stdfs::current_path(startDir_); }

  // The lines `name` in C:\FILES is described with (empty: none).
  std::vector<std::string> Describe(const std::string& name) {
    ListingContext ctx{*fs_, dos_, op_, {}, "C:\\BBS", "", {}};
    // A new source for each call, so that no case depends on what an earlier one found.
    ArchiveDescriptions source(table_);
    std::vector<FoundDescription> found = source.Describe(ctx, area_, name);
    if (found.empty()) return {};
    EXPECT_EQ(found.size(), 1u);
    std::vector<std::string> lines = found[0].lines;
    // The origin goes in front in angle brackets, so that one comparison covers both where the
    // text came from and what it says.
    lines.insert(lines.begin(), "<" + found[0].origin + ">");
    return lines;
  }

  testing::TempBoard board_;
  std::unique_ptr<FileSystem> fs_ = MakeHostFileSystem(board_.env());
  DosServices dos_{*fs_};
  testing::FakeOperator op_;
  ConversionTable table_;
  FileArea area_{"C:\\FILES", "Files", 0, false};
  stdfs::path startDir_;
};

TEST_F(ArchiveDescriptionTest, ArchivesReadInProcess) {
  // One byte over the limit, 65537 in all, and also the material for the case that just fits: 200
  // bytes, a CR LF and 65536 - 202 = 65334 more make exactly 65536. That file is accepted, but its
  // second line comes back cut to 256 characters.
  const std::string big(kDescriptionFileLimit + 1, 'x');
  const struct {
    const char* what;
    std::vector<Member> members;
    std::vector<std::string> lines;  // with the origin first
    std::string warning;             // after "C:\FILES\A.TAR gives no description: "
  } cases[] = {
      {"FILE_ID.DIZ at the top", {{"README.TXT", Member::kFile, "r"}, {"FILE_ID.DIZ", Member::kFile, "Tool\r\nmore"}},
       {"<FILE_ID.DIZ>", "Tool", "more"}, ""},
      {"its name in any case, after ./", {{"./File_Id.Diz", Member::kFile, "Mixed"}}, {"<FILE_ID.DIZ>", "Mixed"}, ""},
      {"FILE_ID.DIZ wins over a DESC.SDI before it",
       {{"DESC.SDI", Member::kFile, "sdi"}, {"FILE_ID.DIZ", Member::kFile, "diz"}}, {"<FILE_ID.DIZ>", "diz"}, ""},
      {"DESC.SDI alone", {{"desc.sdi", Member::kFile, "sdi"}}, {"<DESC.SDI>", "sdi"}, ""},
      {"in a folder it is not the archive's",
       {{"docs", Member::kFolder, ""}, {"docs/FILE_ID.DIZ", Member::kFile, "deep"}}, {}, ""},
      {"a folder of that name is no description", {{"FILE_ID.DIZ", Member::kFolder, ""}}, {}, ""},
      {"a symbolic link", {{"FILE_ID.DIZ", Member::kSymlink, "/etc/passwd"}}, {},
       "its FILE_ID.DIZ is a symbolic link."},
      {"a hard link", {{"A.TXT", Member::kFile, "a"}, {"FILE_ID.DIZ", Member::kHardLink, "A.TXT"}}, {},
       "its FILE_ID.DIZ is a hard link."},
      {"a FIFO", {{"DESC.SDI", Member::kFifo, ""}}, {}, "its DESC.SDI is a device, pipe or socket."},
      {"over 64 KB", {{"FILE_ID.DIZ", Member::kFile, big}}, {}, "its FILE_ID.DIZ holds more than 65536 bytes."},
      {"64 KB exactly is taken",
       {{"FILE_ID.DIZ", Member::kFile, big.substr(0, 200) + "\r\n" + big.substr(0, kDescriptionFileLimit - 202)}},
       {"<FILE_ID.DIZ>", big.substr(0, 200), big.substr(0, 256)}, ""},
      {"only blanks and sequences", {{"FILE_ID.DIZ", Member::kFile, "\x1b[0m \r\n"}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    op_.warnings.clear();
    // Each case writes over the same A.TAR, so the expected warnings differ only in their reason.
    WriteTar(board_.Host("FILES/A.TAR"), c.members);
    EXPECT_EQ(Describe("A.TAR"), c.lines);
    if (c.warning.empty()) {
      EXPECT_TRUE(op_.warnings.empty()) << op_.warnings[0];
    } else {
      EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\FILES\\A.TAR gives no description: " + c.warning});
    }
  }
  // Archives read in-process need neither a work directory nor an archive program, and no case may
  // leave a trace of either.
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
  EXPECT_TRUE(op_.commands.empty());
}

TEST_F(ArchiveDescriptionTest, NotAnArchiveOrDamaged) {
  // A file that is no archive at all is passed over silently, unlike a damaged archive, which gets
  // a warning.
  board_.Write("FILES/README.TXT", "Just text\r\n");
  EXPECT_TRUE(Describe("README.TXT").empty());
  EXPECT_TRUE(op_.warnings.empty());

  WriteTar(board_.Host("FILES/CUT.TAR"), {{"A.DAT", Member::kFile, std::string(20000, 'a')},
                                           {"FILE_ID.DIZ", Member::kFile, "late"}});
  const std::string whole = board_.Read("FILES/CUT.TAR");
  // The cut at 9000 bytes falls inside the 20000 bytes of A.DAT, so the reader meets the damage
  // before it reaches FILE_ID.DIZ.
  board_.Write("FILES/CUT.TAR", whole.substr(0, 9000));
  EXPECT_TRUE(Describe("CUT.TAR").empty());
  ASSERT_EQ(op_.warnings.size(), 1u);
  // Only the start is compared, because the text in the brackets is the reader's own message.
  EXPECT_EQ(op_.warnings[0].rfind("C:\\FILES\\CUT.TAR gives no description: it is damaged (", 0), 0u)
      << op_.warnings[0];
}

// A type the reader does not know is unpacked by its extract command in a
// work directory of its own, which goes again; only the description is taken.
TEST_F(ArchiveDescriptionTest, OtherTypesAreUnpackedByTheirArchiveProgram) {
  // The apostrophe in the name makes the quoting of the command matter, since it would end a plain
  // single-quoted word.
  board_.Write("FILES/IT'S.ARJ", "ARJ data the reader does not know");
  std::vector<std::pair<std::string, std::string>> unpacked;  // what the archiver makes
  std::string workDirectory;
  // Called in place of the archive program. It captures by reference, so each case changes what
  // gets unpacked by assigning to `unpacked`, and the directory it ran in can be checked
  // afterwards.
  op_.onCommand = [&](const std::string&) {
    workDirectory = stdfs::current_path();
    for (const auto& [path, data] : unpacked) {
      stdfs::path target = stdfs::current_path() / path;
      stdfs::create_directories(target.parent_path());
      // Data that begins with "->" makes a symbolic link to the rest of the text instead of a
      // file.
      if (data.rfind("->", 0) == 0) {
        stdfs::create_symlink(data.substr(2), target);
      } else {
        std::ofstream(target, std::ios::binary) << data;
      }
    }
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> lines;
    std::string warning;
  } cases[] = {
      {"the description at the top", {{"file_id.diz", "From arj\r\n"}, {"DESC.SDI", "not this"}, {"A.EXE", "MZ"}},
       {"<FILE_ID.DIZ>", "From arj"}, ""},
      {"DESC.SDI alone", {{"DESC.SDI", "sdi"}}, {"<DESC.SDI>", "sdi"}, ""},
      {"below the top only", {{"sub/FILE_ID.DIZ", "deep"}}, {}, ""},
      {"a link anywhere refuses it all", {{"FILE_ID.DIZ", "fine"}, {"sub/link", "->/etc/passwd"}}, {},
       "it holds a symbolic link (sub/link)."},
      {"over 64 KB", {{"FILE_ID.DIZ", std::string(kDescriptionFileLimit + 1, 'x')}}, {},
       "its FILE_ID.DIZ holds more than 65536 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    op_.warnings.clear();
    op_.commands.clear();
    unpacked = c.files;
    EXPECT_EQ(Describe("IT'S.ARJ"), c.lines);
    EXPECT_EQ(op_.commands, std::vector<std::string>{"unarj " + QuoteForShell(board_.Host("FILES/IT'S.ARJ"))});
    // The program ran in a directory of its own directly below KSTTMP, not in KSTTMP itself.
    EXPECT_EQ(stdfs::path(workDirectory).parent_path(), stdfs::path(board_.Host("BBS/KSTTMP")));
    if (c.warning.empty()) {
      EXPECT_TRUE(op_.warnings.empty()) << op_.warnings[0];
    } else {
      EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\FILES\\IT'S.ARJ gives no description: " + c.warning});
    }
    // Checked after the refused cases as well: the work directory is gone and the run is back
    // where it was.
    EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
    EXPECT_EQ(fs_->CurrentDirectory(), board_.Host("BBS"));
  }
  EXPECT_EQ(board_.Read("FILES/IT'S.ARJ"), "ARJ data the reader does not know");

  // A failed extraction, a template that would not name the archive, and a
  // type the table does not know.
  op_.warnings.clear();
  // The description is unpacked this time, but the exit status says the extraction failed, so what
  // is there must not be used.
  unpacked = {{"FILE_ID.DIZ", "half"}};
  op_.commandStatus = [](const std::string&) { return 3; };
  EXPECT_TRUE(Describe("IT'S.ARJ").empty());
  board_.Write("FILES/X.NOMARK", "data");
  EXPECT_TRUE(Describe("X.NOMARK").empty());
  // The table has .ARJ in capitals and extensions are compared with their case. X.arj is thus an
  // unknown type and adds no warning to the two below.
  board_.Write("FILES/X.arj", "data");
  EXPECT_TRUE(Describe("X.arj").empty());
  EXPECT_EQ(op_.warnings, (std::vector<std::string>{
                              "C:\\FILES\\IT'S.ARJ gives no description: the archive program could not extract it "
                              "(exit status 3).",
                              "C:\\FILES\\X.NOMARK gives no description: the extract command of entry .NOMARK has no "
                              "\"%\".",
                          }));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
}

// The areas' paths may be relative to the directory the run was in: a run
// that cannot get back there once the archive program is done ends.
TEST_F(ArchiveDescriptionTest, RunThatCannotGetBackEnds) {
  board_.Write("FILES/A.ARJ", "ARJ data");
  // Renaming the board directory while the command runs leaves the path to return to without a
  // directory.
  op_.onCommand = [&](const std::string&) { stdfs::rename(board_.Host("BBS"), board_.Host("MOVED")); };
  EXPECT_THROW(Describe("A.ARJ"), RunEnd);
  EXPECT_TRUE(op_.aborted);
}

}  // namespace
}  // namespace kestal
