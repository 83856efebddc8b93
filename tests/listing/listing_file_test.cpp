/*
 * Exercises reading, header counting, rewriting and creating an area's FILES.BBS on real files in
 * a temporary board directory. The fixture bundles a host file system, DOS services and a fake
 * operator into one ListingContext. A typical test writes a listing, loads it with ReadInto,
 * changes the table, calls WriteBackListing and then compares the bytes on disk and the operator's
 * warnings. The read has to come before any outside change, because the view it takes is what the
 * rewrite later checks against. LateAppender wraps the host file system to place such a change
 * right at the rename.
 */
#include "listing/listing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/dos_text.h"
#include "host/file_system.h"
#include "host/run_end.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

// Reads the area's listing into `table` as the check does: once, copied and
// watched. False when it cannot be read.
bool ReadInto(ListingContext& ctx, const FileArea& area, ListingTable& table) {
  // The watched view is moved on into ReadListing, so `listing.view` must be tested first and not
  // used afterwards.
  ViewResult listing = ctx.fs.ReadFileWatched(ListingPath(area));
  if (!listing.view) return false;
  ReadListing(ctx, area, std::move(listing.view), table);
  return true;
}

class ListingFile : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so board_ has to stay above fs_, fs_
  // above dos_, and ctx_ below them and op_, since it is built from all of these.
  ListingFile() : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_), ctx_{*fs_, dos_, op_, {}, "C:\\BOARD", board_.root(), {}} {}

  void SetUp() override {
    // The current directory belongs to the whole process, so it is saved before ChangeDirectory
    // and put back in TearDown for the tests that follow.
    saved_ = std::filesystem::current_path();
    board_.MakeDir("AREA");
    // One file exists only in the current directory and the other only in the area, so the header
    // tests can tell which of the two directories was searched.
    board_.Write("BOARD/README.TXT", "in the current directory");
    board_.Write("AREA/NOTES.TXT", "in the area only");
    ASSERT_TRUE(fs_->ChangeDirectory("C:\\BOARD"));
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // CountHeaderLines corrects the count inside the area it is given. A local area is used so that
  // each case starts from its own count and area_ keeps its single header line.
  int CorrectedCount(const std::string& listing, int headerLines) {
    FileArea area{"C:\\AREA", "", headerLines, false};
    CountHeaderLines(ctx_, area, listing);
    return area.headerLines;
  }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  FakeOperator op_;
  ListingContext ctx_;
  std::filesystem::path saved_;
  FileArea area_{"C:\\AREA", "", 1, false};
};

TEST_F(ListingFile, HeaderLinesNamingAFileInTheCurrentDirectoryAreEntries) {
  // The corrected count is the given one, limited to the lines present, less each header line that
  // names a file in C:\BOARD. In the first case README.TXT and three blanks fill 13 columns, so
  // line two is an entry and 2 becomes 1. With a single blank the text follows too closely, the
  // line names no file and the count stays 2. In the last case only the first of the two lines
  // names the file, so 2 becomes 1.
  struct Case {
    std::string label;
    std::string listing;
    int given, corrected;
  } cases[] = {
      {"README.TXT padded to column 13", "Title\r\nREADME.TXT   Read me first\r\nA.ZIP x\r\n", 2, 1},
      {"README.TXT with one blank", "Title\r\nREADME.TXT text\r\nA.ZIP x\r\n", 2, 2},
      {"every header line counts, not only a trailing run", "README.TXT\r\nTitle\r\n", 2, 1},
      {"the area directory is not looked in", "NOTES.TXT\r\nTitle\r\n", 2, 2},
      {"listing shorter than its header", "One\r\nTwo\r\n", 3, 2},
      {"no header", "README.TXT\r\n", 0, 0},
      {"commas and quotes are one line", "\"Files, \"and\" more\r\nTwo\r\nA.ZIP\r\n", 2, 2},
      {"only lines naming files", "README.TXT\r\nREADME.TXT x\r\n", 2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CorrectedCount(c.listing, c.given), c.corrected) << c.label;

  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "Header line\r\n";
  EXPECT_EQ(CorrectedCount(sixty, 60), 50);  // a header block holds at most 50 lines
}

TEST_F(ListingFile, ReadsHeaderAndEveryEntryWhateverTheLineEnds) {
  // LF, CR LF and a lone CR each end a line here, and the last line has only a Ctrl-Z after it.
  std::string listing = "Title\nA.ZIP  first\r\n\r\n   more\rB.ZIP\x1a";
  // Each X line goes in directly before B.ZIP, so B.ZIP stays last. With A.ZIP, the empty line and
  // the continuation line that makes 3 + 1500 + 1 = 1504 entries.
  for (int i = 0; i < 1500; ++i) listing.insert(listing.find("B.ZIP"), "X" + std::to_string(i) + "\r\n");
  board_.Write("AREA/FILES.BBS", listing);
  ListingTable table;
  // Append leaves a row and sets the modified mark; reading must drop both, which the count and
  // the last check of this test show.
  table.Append("stale");
  ASSERT_TRUE(ReadInto(ctx_, area_, table));
  EXPECT_EQ(table.header, (std::vector<std::string>{"Title"}));
  ASSERT_EQ(table.count(), 1504u);
  EXPECT_EQ(table.entries[0].text, "A.ZIP  first");
  EXPECT_EQ(table.entries[0].nameLength, 5u);
  EXPECT_EQ(table.entries[1].nameLength, 0u);
  EXPECT_EQ(table.entries[2].NameField(), "   more");
  EXPECT_EQ(table.entries.back().text, "B.ZIP");
  EXPECT_FALSE(table.modified);
}

TEST_F(ListingFile, OnlyTheLastCtrlZIsTheEndMark) {
  // A description may hold a Ctrl-Z of its own; a rewrite keeps it.
  board_.Write("AREA/FILES.BBS", "Title\r\nA.ZIP arrow \x1a\x1a");
  ListingTable table;
  ASSERT_TRUE(ReadInto(ctx_, area_, table));
  ASSERT_EQ(table.count(), 1u);
  // Two Ctrl-Z bytes end the file: the last one is dropped as the end mark and the other stays in
  // the entry's text.
  EXPECT_EQ(table.entries[0].text, "A.ZIP arrow \x1a");
  table.Append("B.ZIP");
  EXPECT_TRUE(WriteBackListing(ctx_, area_, table));
  // The rewrite ends the last line with CR LF and adds no end mark, so the only Ctrl-Z left is the
  // one of the description.
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Title\r\nA.ZIP arrow \x1a\r\nB.ZIP\r\n");
}

TEST_F(ListingFile, UnreadableListingIsReported) {
  // SetUp makes the area without a FILES.BBS, so the read fails, and the message built from the
  // result has to name the listing by its DOS path.
  const ViewResult listing = fs_->ReadFileWatched(ListingPath(area_));
  ASSERT_FALSE(listing.view);
  const std::string failure = ListingReadFailure(area_, listing);
  EXPECT_NE(failure.find("C:\\AREA\\FILES.BBS"), std::string::npos) << failure;
}

TEST_F(ListingFile, WritesBackOnlyAModifiedTableWithCrLf) {
  const std::string original = "Title\nA.ZIP a\n | of a\nB.ZIP b\n";
  board_.Write("AREA/FILES.BBS", original);
  ListingTable table;
  ASSERT_TRUE(ReadInto(ctx_, area_, table));
  // An unmodified table counts as success without a write. As the file is not touched, the same
  // table can still be written back further down without being read again.
  EXPECT_TRUE(WriteBackListing(ctx_, area_, table));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), original);  // untouched: LF line ends still there

  // Removing entry 0 also takes its continuation line " | of a", so only B.ZIP is left of the old
  // entries.
  RemoveEntryWithContinuations(table, 0);
  table.Append(FormatNewEntry("C.ZIP", "new"));
  // A leftover work file must not stop the rewrite nor get into its result, and its name is free
  // again afterwards.
  board_.Write("AREA/KSTS.TMP", "stale work file");
  EXPECT_TRUE(WriteBackListing(ctx_, area_, table));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Title\r\nB.ZIP b\r\nC.ZIP        new\r\n");
  EXPECT_FALSE(board_.Exists("AREA/KSTS.TMP"));
}

// A board appends an upload's line while the table is in hand.
TEST_F(ListingFile, ListingChangedByAnotherProgramSinceItWasReadIsNotReplaced) {
  board_.Write("AREA/FILES.BBS", "Title\r\nA.ZIP\r\n\r\n");
  ListingTable table;
  ASSERT_TRUE(ReadInto(ctx_, area_, table));
  // Entry 1 is the blank line. It is still in the file at the end, which shows that a refused
  // rewrite drops the table's own change too.
  RemoveEntryWithContinuations(table, 1);
  std::ofstream(board_.Host("AREA/FILES.BBS"), std::ios::app | std::ios::binary) << "NEW.ZIP upload\r\n";
  EXPECT_FALSE(WriteBackListing(ctx_, area_, table));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Title\r\nA.ZIP\r\n\r\nNEW.ZIP upload\r\n");
  EXPECT_EQ(op_.warnings, (std::vector<std::string>{
                              "C:\\AREA\\FILES.BBS was changed by another program while it was checked; it is left "
                              "as that program wrote it, and the next run checks it again"}));
  EXPECT_FALSE(board_.Exists("AREA/KSTS.TMP"));
  // The two entries are NOTES.TXT from SetUp and the listing. Counting the directory also catches
  // a work file under another name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(board_.Host("AREA")), {}), 2);  // no work file
}

// The host file system, with a board that opened the listing just before the
// rename and writes its line just after: into the file that lost its name.
class LateAppender : public FileSystem {
 public:
  // `listing` is a host path, since Rename opens it with std::ofstream and not through the DOS
  // paths of host_.
  LateAppender(FileSystem& host, std::string listing) : host_(host), listing_(std::move(listing)) {}

  IoResult Rename(const std::string& from, const std::string& to) override {
    // The stream must be open before the rename: it then stays on the old file, while opening it
    // later would reach the new listing. The text is written out at the latest when `board` is
    // destroyed on return, before the caller goes on.
    std::ofstream board(listing_, std::ios::app | std::ios::binary);
    IoResult renamed = host_.Rename(from, to);
    board << "LATE.ZIP upload\r\n";
    return renamed;
  }

  bool FileExists(const std::string& p) override { return host_.FileExists(p); }
  bool DirectoryExists(const std::string& p) override { return host_.DirectoryExists(p); }
  ReadResult ReadFile(const std::string& p) override { return host_.ReadFile(p); }
  ViewResult ReadFileWatched(const std::string& p) override { return host_.ReadFileWatched(p); }
  std::unique_ptr<FileWriter> CreateFile(const std::string& p, std::string* e) override { return host_.CreateFile(p, e); }
  std::unique_ptr<FileWriter> CreateFileLike(const std::string& p, const std::string& m, std::string* e) override {
    return host_.CreateFileLike(p, m, e);
  }
  IoResult AppendToFile(const std::string& p, std::string_view b) override { return host_.AppendToFile(p, b); }
  IoResult DeleteFile(const std::string& p) override { return host_.DeleteFile(p); }
  IoResult RemoveDirectory(const std::string& p) override { return host_.RemoveDirectory(p); }
  IoResult ChangeDirectory(const std::string& p) override { return host_.ChangeDirectory(p); }
  LockResult LockDirectories(const std::vector<std::string>& d, const std::function<void()>& w) override {
    return host_.LockDirectories(d, w);
  }
  void RemoveWorkFiles(const std::string& d) override { host_.RemoveWorkFiles(d); }
  PathResult LinkTarget(const std::string& p) override { return host_.LinkTarget(p); }
  bool IsReadOnly(const std::string& p) override { return host_.IsReadOnly(p); }
  ListResult ListFiles(const std::string& d) override { return host_.ListFiles(d); }
  EntryList ListEntries(const std::string& d) override { return host_.ListEntries(d); }
  std::optional<DirectoryEntry> EntryAt(const std::string& p) override { return host_.EntryAt(p); }
  IoResult EnterDirectory(const std::string& p) override { return host_.EnterDirectory(p); }
  IoResult EmptyDirectory(const std::string& p) override { return host_.EmptyDirectory(p); }
  std::string CurrentDirectory() override { return host_.CurrentDirectory(); }
  std::optional<std::string> HostPath(const std::string& p) override { return host_.HostPath(p); }

 private:
  FileSystem& host_;
  std::string listing_;
};

TEST_F(ListingFile, LineAddedToTheReplacedListingJustAsItIsReplacedIsKept) {
  board_.Write("AREA/FILES.BBS", "Title\r\nA.ZIP\r\n\r\n");
  // The other FileSystem calls are passed to the fixture's host file system, so only the rename
  // behaves differently from the tests above.
  LateAppender fs(*fs_, board_.Host("AREA/FILES.BBS"));
  ListingContext ctx{fs, dos_, op_, {}, "C:\\BOARD", board_.root(), {}};
  ListingTable table;
  ASSERT_TRUE(ReadInto(ctx, area_, table));
  RemoveEntryWithContinuations(table, 1);
  EXPECT_TRUE(WriteBackListing(ctx, area_, table));
  // LATE.ZIP was written to the file that had lost its name, so it can stand here only if
  // WriteBackListing carries it over into the new listing. The removed blank line does not come
  // back with it.
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Title\r\nA.ZIP\r\nLATE.ZIP upload\r\n");
  EXPECT_TRUE(op_.warnings.empty());
}

TEST_F(ListingFile, FailedWriteKeepsTheOldListing) {
  board_.Write("AREA/FILES.BBS", "Title\r\nA.ZIP\r\n");
  ListingTable table;
  ASSERT_TRUE(ReadInto(ctx_, area_, table));
  table.Append("B.ZIP");
  // A directory under the work file's name makes the write fail before the listing is replaced.
  // The failure shows as a false result and one warning, with no exception.
  board_.MakeDir("AREA/KSTS.TMP");  // the work file cannot take its name
  EXPECT_FALSE(WriteBackListing(ctx_, area_, table));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Title\r\nA.ZIP\r\n");
  ASSERT_EQ(op_.warnings.size(), 1u);
  EXPECT_NE(op_.warnings[0].find("C:\\AREA\\FILES.BBS"), std::string::npos) << op_.warnings[0];
}

TEST_F(ListingFile, CreateListingAsksForEachHeaderLine) {
  FileArea area{"C:\\AREA", "", 2, false};
  // Answers are used in the order they are queued, one for each header line. The empty second
  // answer becomes a blank header line and does not end the questions.
  op_.Answer("Welcome, callers");
  op_.Answer("");
  CreateListing(ctx_, area);
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "Welcome, callers\r\n\r\n");
  EXPECT_TRUE(op_.Showed("There are 2 header lines"));
  EXPECT_TRUE(op_.Showed("Line # 1"));
  EXPECT_TRUE(op_.Showed("Line # 2"));
  EXPECT_EQ(op_.checks, 3);
}

TEST_F(ListingFile, CreateListingWithoutHeaderMakesAnEmptyFile) {
  // With no header lines there is nothing to ask, so no answer is queued; the file is still
  // created, with no bytes in it.
  FileArea area{"C:\\AREA", "", 0, false};
  CreateListing(ctx_, area);
  EXPECT_TRUE(board_.Exists("AREA/FILES.BBS"));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "");
}

TEST_F(ListingFile, ListingThatCannotBeCreatedAbortsTheRun) {
  FileArea area{"C:\\NO-SUCH-DIR", "", 1, false};
  op_.Answer("Title");
  // A listing that cannot be created ends the run by an exception, where a failed rewrite only
  // warns and returns false.
  EXPECT_THROW(CreateListing(ctx_, area), RunEnd);
  EXPECT_TRUE(op_.aborted);
}

}  // namespace
}  // namespace kestal
