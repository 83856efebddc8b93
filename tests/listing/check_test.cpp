/*
 * Drives CheckArea, which compares an area's FILES.BBS with the files beside it and asks the
 * operator about whatever does not agree. Most tests use a real temporary directory and queue
 * their answers before the check, in the order in which the questions will come: first a missing
 * listing, then dead entries, then unlisted files. Results are read from the table, the operator's
 * recorded lines and the disk. Changed entries stay in the table until WriteBackListing puts them
 * in the file. The last tests use a file system in memory that counts reads.
 */
#include "listing/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "listing/auto_describe.h"
#include "listing/listing_file.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

// Pads the name as the program does, with the description from column 14: A.ZIP is followed by 8
// blanks. Lines typed with a single blank in these tests are different on purpose.
std::string Entry(const std::string& name, const std::string& description) {
  return FormatNewEntry(name, description);
}

// The check with the pattern table of /A as its only description source, as
// a run with /A and without --diz has it.
AreaCheck CheckWithPatterns(ListingContext& ctx, FileArea& area, ListingTable& table,
                            const std::vector<DescriptionRule>& rules) {
  // Lives on this stack frame for as long as CheckArea needs it. Without autoDescribe the check
  // gets a null source, so rules alone change nothing.
  PatternDescriptions patterns(rules);
  return CheckArea(ctx, area, table, ctx.options.autoDescribe ? &patterns : nullptr);
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A board with one area C:\FILES\AREA and the board directory C:\BBS.
class CheckTest : public ::testing::Test {
 protected:
  CheckTest() : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_) {
    board_.MakeDir("BBS");
    board_.MakeDir("FILES/AREA");
    start_ = fs_->CurrentDirectory();
    area_.path = "C:\\FILES\\AREA";
    area_.description = "Test files";
    area_.headerLines = 0;
  }
  // Goes back to where the constructor found the file system, whatever directory a check left as
  // the current one.
  ~CheckTest() override { fs_->ChangeDirectory(start_); }

  // A new operator starts with no recorded lines, beeps or queued answers. Tests that loop over
  // cases call this each time, or the counts of one case would run into the next.
  void UseOperator(bool doorMode) { op_ = std::make_unique<FakeOperator>(doorMode); }

  // The context refers to the operator of this moment. One made before UseOperator would refer to
  // an operator that is gone, so each check makes its own.
  ListingContext Context() { return ListingContext{*fs_, dos_, *op_, options_, "C:\\BBS", start_, {}}; }

  void Listing(const std::vector<std::string>& lines) { board_.Write("FILES/AREA/FILES.BBS", DosLines(lines)); }
  void Files(const std::vector<std::string>& names) {
    for (const std::string& name : names) board_.Write("FILES/AREA/" + name, "x");
  }

  // The area's check; true when it ran to the end without ending the run.
  bool Check() {
    ListingContext ctx = Context();
    try {
      // checked_ is set only when CheckArea returns. After a RunEnd it still has its earlier value
      // and says nothing about this check.
      checked_ = CheckWithPatterns(ctx, area_, table_, rules_) == AreaCheck::kChecked;
      return true;
    } catch (const RunEnd&) {
      // A quit answer arrives here, and so does a key read when no answer is left, so a question
      // nobody expected shows up as a false result.
      return false;
    }
  }

  // Texts of the entries that stay.
  std::vector<std::string> Kept() const {
    std::vector<std::string> kept;
    for (const ListingEntry& e : table_.entries) {
      // Removed entries are only marked and stay in the table, so the size of entries is not the
      // number that will be written.
      if (!e.removed) kept.emplace_back(e.text);
    }
    return kept;
  }

  int Count(const std::string& line) const {
    return static_cast<int>(std::count(op_->lines.begin(), op_->lines.end(), line));
  }

  std::string Dead(const std::string& name) const { return name + " does not exist in C:\\FILES\\AREA"; }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  std::unique_ptr<FakeOperator> op_ = std::make_unique<FakeOperator>();
  CheckOptions options_;
  std::vector<DescriptionRule> rules_;
  std::string start_;
  FileArea area_;
  // Used again by tests that check several times; each check fills it anew and starts its change
  // counts from zero.
  ListingTable table_;
  bool checked_ = false;
};

TEST_F(CheckTest, RepeatedNamesKeepTheLastOne) {
  Files({"A.ZIP"});
  // One blank after the name instead of the padding, and the three still count as one name. The
  // first two go, the last stays, and nothing is asked.
  Listing({"A.ZIP x", "A.ZIP y", "A.ZIP z"});
  ASSERT_TRUE(Check());
  EXPECT_TRUE(checked_);
  EXPECT_EQ(Kept(), std::vector<std::string>{"A.ZIP z"});
  EXPECT_TRUE(table_.modified);
  EXPECT_EQ(Count(Dead("A.ZIP")), 0);
}

TEST_F(CheckTest, WithoutSortRepeatsAreLookedUpAndFoundOnce) {
  options_.noSort = true;
  Files({"A.ZIP"});
  // With sorting off repeats are not dropped. The first entry uses up the one A.ZIP on disk, so
  // the other two are reported as dead, one kept by K and one by Enter. Nothing was removed, so
  // the table is not marked as modified.
  Listing({Entry("A.ZIP", "one"), Entry("A.ZIP", "one"), Entry("A.ZIP", "one")});
  op_->Answer("K");
  op_->Answer("\r");
  ASSERT_TRUE(Check());
  EXPECT_EQ(Kept().size(), 3u);
  EXPECT_EQ(Count(Dead("A.ZIP")), 2);
  EXPECT_FALSE(table_.modified);
}

TEST_F(CheckTest, RepeatsApartAreNotRepeats) {
  Files({"A.ZIP", "B.ZIP"});
  // Only neighbours are compared, and B.ZIP stands between. The first A.ZIP takes the file, so the
  // last one is asked about as dead and goes with R.
  Listing({Entry("A.ZIP", "one"), Entry("B.ZIP", "bee"), Entry("A.ZIP", "one")});
  op_->Answer("R");
  ASSERT_TRUE(Check());
  EXPECT_EQ(Count(Dead("A.ZIP")), 1);
  EXPECT_EQ(Kept(), (std::vector<std::string>{Entry("A.ZIP", "one"), Entry("B.ZIP", "bee")}));
}

// A removed entry stands for its whole text when the next entry's name is
// compared with it: the second of two dead entries of one name is then a line
// of its own, asked about in turn. A kept one is an ordinary repeat.
TEST_F(CheckTest, RemovedEntryIsNoRepeatOfTheNextName) {
  struct Case {
    std::vector<std::string> keys;
    int asked;
    std::vector<std::string> kept;
  };
  // In the last case the old entry is kept when asked about, then dropped as a repeat of the new
  // one, which stays without a question of its own: one question, one entry. After an R the old
  // entry no longer counts as GONE.ZIP, so the new one brings the second question.
  const Case cases[] = {
      {{"R", "R"}, 2, {}},
      {{"R", "K"}, 2, {Entry("GONE.ZIP", "new")}},
      {{"K"}, 1, {Entry("GONE.ZIP", "new")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size() > 1 ? c.keys[0] + c.keys[1] : c.keys[0]);
    UseOperator(false);
    Listing({Entry("GONE.ZIP", "old"), Entry("GONE.ZIP", "new")});
    for (const std::string& key : c.keys) op_->Answer(key);
    ASSERT_TRUE(Check());
    EXPECT_EQ(Count(Dead("GONE.ZIP")), c.asked);
    EXPECT_EQ(Kept(), c.kept);
    EXPECT_TRUE(table_.modified);
  }
}

TEST_F(CheckTest, NamesCompareExactly) {
  Files({"FOO.ZIP"});
  // One difference in case leads to two questions: the entry has no file, and the file has no
  // entry.
  Listing({Entry("foo.zip", "lower case")});
  op_->Answer("K");   // the dead entry
  op_->Answer("x");   // FOO.ZIP offered as unlisted
  ASSERT_TRUE(Check());
  EXPECT_EQ(Count(Dead("foo.zip")), 1);
  EXPECT_EQ(Count("File name not in FILES.BBS:  FOO.ZIP"), 1);
}

TEST_F(CheckTest, WhichMissingEntriesAreReported) {
  struct Case {
    std::string line;
    bool noSort;
    bool reported;
  };
  // The first 12 characters decide. "GONE.ZIP Old" has a blank between two words and is no file
  // name, while the padded form has only GONE.ZIP and blanks there. The empty line needs sorting
  // off, as it would otherwise be dropped before the lookup.
  const Case cases[] = {
      {"GONE.ZIP Old file", false, false},       // a blank inside the first 12 characters
      {Entry("GONE.ZIP", "Old file"), false, true},
      {"============", true, false},
      {"   continued text", true, false},
      {"", true, false},
      {"------------", true, true},               // dashes may form a file name
      {"------------", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    UseOperator(false);
    options_.noSort = c.noSort;
    Listing({c.line});
    // Queued for every case; where no question comes it stays unread, which does no harm.
    op_->Answer("K");
    ASSERT_TRUE(Check());
    bool reported = std::any_of(op_->lines.begin(), op_->lines.end(), [](const std::string& l) {
      return l.find(" does not exist in ") != std::string::npos;
    });
    EXPECT_EQ(reported, c.reported);
  }
}

TEST_F(CheckTest, BlankLinesGoUnlessSortIsOff) {
  Files({"A.ZIP"});
  Listing({Entry("A.ZIP", "a"), "", "   ", "\t"});
  ASSERT_TRUE(Check());
  EXPECT_EQ(Kept(), std::vector<std::string>{Entry("A.ZIP", "a")});

  // The first check changed only the table, so the file still has its four lines. This check reads
  // them again and, with sorting off, keeps them all.
  UseOperator(false);
  options_.noSort = true;
  ASSERT_TRUE(Check());
  EXPECT_EQ(Kept().size(), 4u);
}

TEST_F(CheckTest, AutoDescribeKeepsDeadEntriesWithoutAsking) {
  options_.autoDescribe = true;
  Listing({Entry("GONE.ZIP", "old")});
  ASSERT_TRUE(Check());  // no answer is scripted: a key read would end the run
  EXPECT_EQ(Count(Dead("GONE.ZIP")), 1);
  EXPECT_EQ(Kept().size(), 1u);
}

TEST_F(CheckTest, DeadEntryAnswers) {
  struct Case {
    std::vector<std::string> keys;
    bool ends;
    bool removed;
    int helps;
    std::vector<std::string> shown;  // the answers as the log shows them
  };
  // Any key that is no choice beeps, shows the help and asks again: with z and then r there is one
  // help, and the entry goes. Escape is such a key too and does not quit. The extended key is
  // built with its length, because its first byte is a NUL that would end a plain literal.
  const Case cases[] = {
      {{"\r"}, false, false, 0, {"K"}},
      {{"k"}, false, false, 0, {"K"}},
      {{"K"}, false, false, 0, {"K"}},
      {{"r"}, false, true, 0, {"R"}},
      {{"R"}, false, true, 0, {"R"}},
      {{"q"}, true, false, 0, {"Q"}},
      {{"Q"}, true, false, 0, {"Q"}},
      {{"z", "r"}, false, true, 1, {"Z", "R"}},
      {{std::string("\0;", 2), "?", "\x1b", "K"}, false, false, 3, {"(extended key)", "?", "^[", "K"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.front());
    UseOperator(false);
    Listing({Entry("GONE.ZIP", "old")});
    for (const std::string& key : c.keys) op_->Answer(key);
    EXPECT_EQ(Check(), !c.ends);
    EXPECT_EQ(op_->exited, c.ends);
    // After a quit the check did not finish, so the table is not looked at.
    if (!c.ends) {
      EXPECT_EQ(table_.entries[0].removed, c.removed);
      EXPECT_EQ(table_.changes.deadRemoved, c.removed ? 1 : 0);
    }
    EXPECT_EQ(op_->beeps, c.helps);
    EXPECT_EQ(Count("Default is K"), c.helps);
    EXPECT_EQ(op_->shownAnswers, c.shown);
  }
}

TEST_F(CheckTest, DeadEntryHelpShowsEveryChoice) {
  Listing({Entry("GONE.ZIP", "old")});
  op_->Answer("?");
  op_->Answer("K");
  ASSERT_TRUE(Check());
  const std::vector<std::string> help = {
      Dead("GONE.ZIP"),
      "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]",
      "Choices:  R to remove the entry from the FILES.BBS",
      "          K to keep the entry in the FILES.BBS",
      "          Q to quit Kestal",
      "",
      "Default is K",
  };
  // Finds the lines only as one unbroken run, so a line that is missing, out of order or pushed in
  // between fails the test. The help begins by repeating the question.
  auto at = std::search(op_->lines.begin(), op_->lines.end(), help.begin(), help.end());
  EXPECT_NE(at, op_->lines.end());
}

TEST_F(CheckTest, DoorDeadEntrySaysExitAndHelpsOnTheLocalScreen) {
  UseOperator(true);
  Listing({Entry("GONE.ZIP", "old")});
  op_->Answer("?");
  op_->Answer("R");
  ASSERT_TRUE(Check());
  EXPECT_EQ(Count("GONE.ZIP does not exit in C:\\FILES\\AREA"), 1);
  EXPECT_EQ(Count("Default is K"), 0);  // not sent to the caller
  // In door mode the help is drawn on the local screen and the caller sees none of it. Row 1
  // repeats the report, row 2 the question, rows 3 to 5 the choices, and after an empty row the
  // default stands in row 7.
  const Screen& local = op_->LocalConsole().screen();
  EXPECT_EQ(local.RowText(1).substr(0, Dead("GONE.ZIP").size()), Dead("GONE.ZIP"));
  EXPECT_EQ(local.RowText(7).substr(0, 12), "Default is K");
  EXPECT_TRUE(table_.entries[0].removed);
}

TEST_F(CheckTest, RemovedEntryTakesItsContinuationLines) {
  // Sorting is off so that the empty line is not dropped for being blank. It stays, while the
  // indented lines before and after it go with GONE.ZIP; the removal stops at NEXT.ZIP, whose own
  // continuation line is kept.
  options_.noSort = true;
  Files({"NEXT.ZIP"});
  Listing({Entry("GONE.ZIP", "old"), "   more about it", "", "\tand more", Entry("NEXT.ZIP", "next"),
           "   about next"});
  op_->Answer("R");
  ASSERT_TRUE(Check());
  EXPECT_EQ(Kept(), (std::vector<std::string>{"", Entry("NEXT.ZIP", "next"), "   about next"}));
  EXPECT_EQ(Count(Dead("GONE.ZIP")), 1);  // its lines are not looked at again
}

TEST_F(CheckTest, MissingListingAnswers) {
  struct Case {
    std::vector<std::string> keys;
    bool ends;
    bool created;
    int helps;
  };
  const Case cases[] = {
      {{"\r"}, false, true, 0},      {{"c"}, false, true, 0},
      {{"a"}, false, false, 0},      {{"q"}, true, false, 0},
      {{"x", "A"}, false, false, 1}, {{std::string("\0D", 2), "C"}, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.front());
    UseOperator(false);
    // An earlier case may have created the listing, and then this one would not be asked at all.
    std::remove(board_.Host("FILES/AREA/FILES.BBS").c_str());
    for (const std::string& key : c.keys) op_->Answer(key);
    if (c.keys.front() == "\r") {
      // Enter shows as the default it stands for.
      EXPECT_EQ(Check(), true);
      EXPECT_EQ(op_->shownAnswers, std::vector<std::string>{"C"});
      continue;
    }
    EXPECT_EQ(Check(), !c.ends);
    EXPECT_EQ(board_.Exists("FILES/AREA/FILES.BBS"), c.created);
    // A quit leaves checked_ as the case before set it, so it is compared only when the check came
    // to its end.
    if (!c.ends) {
      EXPECT_EQ(checked_, c.created);
    }
    EXPECT_EQ(op_->beeps, c.helps);
    // Each help repeats the report above the question, so it is seen once more for every wrong
    // key.
    EXPECT_EQ(Count("FILES.BBS missing in C:\\FILES\\AREA - Test files"), 1 + c.helps);
  }
}

TEST_F(CheckTest, MissingListingHelpInBothModes) {
  const std::vector<std::string> local = {
      "FILES.BBS missing in C:\\FILES\\AREA - Test files",
      "C to create, A to abort, Q to quit [C/a/q]",
      "Choices:  C to create a FILES.BBS in the subdirectory",
      "          A to abort and skip to the sorting routines",
      "          Q to quit Kestal",
      "",
      "Default is C",
  };
  op_->Answer("?");
  op_->Answer("A");
  ASSERT_TRUE(Check());
  EXPECT_NE(std::search(op_->lines.begin(), op_->lines.end(), local.begin(), local.end()), op_->lines.end());

  UseOperator(true);
  op_->Answer("?");
  op_->Answer("A");
  ASSERT_TRUE(Check());
  // The caller gets this help in door mode too, unlike the one for a dead entry, but without the
  // beep.
  EXPECT_EQ(op_->beeps, 0);
  EXPECT_NE(std::search(op_->lines.begin(), op_->lines.end(), local.begin(), local.end()), op_->lines.end());
  // Asked once, and once more inside the help; the default ends without a line end.
  EXPECT_EQ(Count("C to create, A to abort, Q to quit [C/a/q]"), 2);
  EXPECT_EQ(op_->lines.back(), "Default is C");
}

TEST_F(CheckTest, CreatedListingGetsTheTypedHeaderAndIsChecked) {
  area_.headerLines = 2;
  Files({"NEW.ZIP"});
  // The answers are used up in this order: create, one line for each of the two header lines, then
  // the description of the unlisted file.
  op_->Answer("C");
  op_->Answer("My board");
  op_->Answer("=== Files ===");
  op_->Answer("A new file");  // the description for NEW.ZIP
  ASSERT_TRUE(Check());
  EXPECT_TRUE(op_->Showed("There are 2 header lines"));
  EXPECT_TRUE(op_->Showed("Line # 2"));
  // Creation writes only the header. The described entry is in the table alone until
  // WriteBackListing adds it below.
  EXPECT_EQ(board_.Read("FILES/AREA/FILES.BBS"), "My board\r\n=== Files ===\r\n");
  // Shown for the try that found no listing and again after it was created, since the new file is
  // read from the start.
  EXPECT_EQ(Count("Getting File Names from FILES.BBS for C:\\FILES\\AREA"), 2);
  EXPECT_EQ(Kept(), std::vector<std::string>{Entry("NEW.ZIP", "A new file")});
  ListingContext ctx = Context();
  ASSERT_TRUE(WriteBackListing(ctx, area_, table_));
  EXPECT_EQ(board_.Read("FILES/AREA/FILES.BBS"), "My board\r\n=== Files ===\r\n" + Entry("NEW.ZIP", "A new file") + "\r\n");
}

TEST_F(CheckTest, AutoDescribePassesOverAMissingListing) {
  options_.autoDescribe = true;
  // No answer is queued, so a question here would end the run and make Check() false.
  ASSERT_TRUE(Check());
  EXPECT_FALSE(checked_);
  EXPECT_FALSE(board_.Exists("FILES/AREA/FILES.BBS"));
  EXPECT_EQ(Count("FILES.BBS missing in C:\\FILES\\AREA - Test files"), 1);
}

TEST_F(CheckTest, ChangesAreCountedByKind) {
  Files({"A.ZIP", "B.ZIP", "NEW.ZIP", "OLD.ZIP"});
  Listing({Entry("A.ZIP", "a"), "", Entry("B.ZIP", "b"), Entry("B.ZIP", "b again"), Entry("GONE.ZIP", "g"),
           Entry("LOST.ZIP", "l")});
  op_->Answer("R");      // GONE.ZIP removed
  op_->Answer("\r");     // LOST.ZIP kept
  op_->Answer("Fresh");  // NEW.ZIP described
  op_->Answer("x");      // OLD.ZIP skipped
  ASSERT_TRUE(Check());
  // One of each: the empty line goes as blank, the first B.ZIP as a repeat, GONE.ZIP as dead, and
  // NEW.ZIP gets a description. LOST.ZIP, kept, and OLD.ZIP, skipped, count nowhere.
  EXPECT_EQ(table_.changes.blankRemoved, 1);
  EXPECT_EQ(table_.changes.repeatedRemoved, 1);
  EXPECT_EQ(table_.changes.deadRemoved, 1);
  EXPECT_EQ(table_.changes.described, 1);
  // Enter is recorded as the K it stands for. What was typed for the two unlisted files is not
  // among these answers.
  EXPECT_EQ(op_->shownAnswers, (std::vector<std::string>{"R", "K"}));
}

// An area that the run cannot reach is named with the reason, below the
// question that still follows; at the C answer the failed creation is named
// before the abort.
TEST_F(CheckTest, UnreachableAreaIsNamedWithItsReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"C:\\FILES\\GONE", "Cannot open directory C:\\FILES\\GONE: No such file or directory"},
      {"X:\\FILES", "Cannot open directory X:\\FILES: drive X: is not mapped (set KESTAL_DRIVE_X)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UseOperator(false);
    area_.path = c.path;
    op_->Answer("C");
    // The C answer cannot be carried out, which ends the whole run instead of passing over the
    // area.
    EXPECT_FALSE(Check());
    EXPECT_TRUE(op_->aborted);
    const std::vector<std::string> shown = {"FILES.BBS missing in " + c.path + " - Test files",
                                            "C to create, A to abort, Q to quit [C/a/q]", c.reason};
    EXPECT_NE(std::search(op_->lines.begin(), op_->lines.end(), shown.begin(), shown.end()), op_->lines.end());
    // The first warning tells why the directory cannot be opened, the second why the listing could
    // not be created.
    ASSERT_EQ(op_->warnings.size(), 2u);
    // rfind with position 0 tests for a beginning only; the system's reason after the colon is
    // left open.
    EXPECT_EQ(op_->warnings[1].rfind("Cannot create " + c.path + "\\FILES.BBS: ", 0), 0u) << op_->warnings[1];
    EXPECT_EQ(op_->lines.back(), "<abort run>");
  }
}

TEST_F(CheckTest, UnreadableListingIsPassedOverNotReplaced) {
  // Opening a directory fails in another way than opening a missing file. Were the two treated
  // alike, the operator would be offered to create a listing where one may already be.
  board_.MakeDir("FILES/AREA/FILES.BBS");  // there, but no file that can be read
  Files({"NEW.ZIP"});
  ListingContext ctx = Context();
  RunSummary summary;
  // Context() sets no summary, so it is attached here, and the check is called directly to see
  // which AreaCheck it returns.
  ctx.summary = &summary;
  EXPECT_EQ(CheckWithPatterns(ctx, area_, table_, rules_), AreaCheck::kUnreachable);
  EXPECT_TRUE(area_.passedOver);
  EXPECT_EQ(op_->warnings, std::vector<std::string>{"Cannot open C:\\FILES\\AREA\\FILES.BBS: Is a directory - "
                                                     "the area is passed over in this run."});
  EXPECT_EQ(Count("C to create, A to abort, Q to quit [C/a/q]"), 0);
  EXPECT_EQ(summary.Lines({area_})[1],
            "  C:\\FILES\\AREA: passed over: Cannot open C:\\FILES\\AREA\\FILES.BBS: Is a directory");
}

TEST_F(CheckTest, LargeAreaLosesNoLineAndNoName) {
  // 2,500 files, 2,400 of them listed; 600 more lines of other kinds; 100
  // files unlisted, each given a description.
  std::vector<std::string> files;
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ZIP", i);
    files.push_back(name);
  }
  for (int i = 0; i < 2400; ++i) {
    lines.push_back(Entry(files[i], "file " + std::to_string(i)));
    // Every fourth entry has a continuation line: 2400 entries and 600 of these make the 3000
    // lines asserted below.
    if (i % 4 == 0) lines.push_back("   more about file " + std::to_string(i));
  }
  Files(files);
  Listing(lines);
  ASSERT_EQ(lines.size(), 3000u);
  // Each answer fits one file only, so the unlisted files have to be offered in the order of their
  // numbers.
  for (int i = 2400; i < 2500; ++i) op_->Answer("new " + std::to_string(i));
  ASSERT_TRUE(Check());
  ListingContext ctx = Context();
  ASSERT_TRUE(WriteBackListing(ctx, area_, table_));
  std::vector<std::string> expected = lines;
  // The listing was in order already, so its lines come back unchanged and the new entries follow
  // at the end.
  for (int i = 2400; i < 2500; ++i) expected.push_back(Entry(files[i], "new " + std::to_string(i)));
  EXPECT_EQ(board_.Read("FILES/AREA/FILES.BBS"), DosLines(expected));
  EXPECT_EQ(Count("X to skip, D to delete file, Q to quit [X/d/q]"), 100);
}

// Counts the reads of every file and the listings of every directory.
class CountingFileSystem : public testing::MemoryFileSystem {
 public:
  ReadResult ReadFile(const std::string& path) override {
    ++reads[path];
    return MemoryFileSystem::ReadFile(path);
  }
  ListResult ListFiles(const std::string& directory) override {
    ++listings[directory];
    return MemoryFileSystem::ListFiles(directory);
  }
  std::map<std::string, int> reads;
  std::map<std::string, int> listings;
};

// A board C:\\BBS with one area, C:\\FILES\\AREA, on a file system that counts.
class CheckReads : public ::testing::Test {
 protected:
  CheckReads() {
    fs.AddDirectory("C:\\BBS");
    fs.AddDirectory("C:\\FILES\\AREA");
    // A fatal ASSERT cannot be used in a constructor, so this is an EXPECT. The board directory is
    // the current one, which keeps a bare file name apart from the same name in the area.
    EXPECT_TRUE(fs.ChangeDirectory("C:\\BBS"));
  }
  ListingContext Context(CheckOptions options = {}) {
    return ListingContext{fs, dos, op, options, "C:\\BBS", fs.CurrentDirectory(), {}};
  }

  CountingFileSystem fs;
  DosServices dos{fs};
  FakeOperator op;
};

TEST_F(CheckReads, TheListingIsReadOnceForHeaderAndEntries) {
  fs.AddFile("C:\\BBS\\README.TXT", "in the board directory");
  fs.AddFile("C:\\FILES\\AREA\\README.TXT", "x");
  fs.AddFile("C:\\FILES\\AREA\\FILES.BBS", DosLines({"Title", Entry("README.TXT", "Read me"), "   more"}));
  ListingContext ctx = Context();
  // Claims two header lines, but the second names a file that is in the area. It becomes the first
  // entry, headerLines drops to 1, and with the continuation line the table has two entries.
  FileArea area{"C:\\FILES\\AREA", "Test files", 2, false};
  ListingTable table;
  ASSERT_EQ(CheckArea(ctx, area, table, {}), AreaCheck::kChecked);
  EXPECT_EQ(fs.reads["C:\\FILES\\AREA\\FILES.BBS"], 1);
  // The header line naming a file went to the entries.
  EXPECT_EQ(area.headerLines, 1);
  EXPECT_EQ(table.header, (std::vector<std::string>{"Title"}));
  ASSERT_EQ(table.count(), 2u);
  EXPECT_EQ(table.entries[0].text, Entry("README.TXT", "Read me"));
}

// In automatic mode the pattern table's matches and the check come from one
// listing of the directory.
TEST_F(CheckReads, TheDirectoryIsListedOnceForPatternsAndCheck) {
  fs.AddFile("C:\\FILES\\AREA\\README.TXT", "x");
  fs.AddFile("C:\\FILES\\AREA\\NEW.ZIP", "x");
  fs.AddFile("C:\\FILES\\AREA\\FILES.BBS", DosLines({Entry("README.TXT", "Read me")}));
  CheckOptions options;
  options.autoDescribe = true;
  ListingContext ctx = Context(options);
  FileArea area{"C:\\FILES\\AREA", "Test files", 0, false};
  ListingTable table;
  ASSERT_EQ(CheckWithPatterns(ctx, area, table, {{"*.ZIP", "An archive"}}), AreaCheck::kChecked);
  // One key with a count of 1 means that a single directory was listed, and once: patterns and
  // check share the result.
  EXPECT_EQ(fs.listings.size(), 1u);
  EXPECT_EQ(fs.listings.begin()->second, 1);
  // README.TXT was listed already and NEW.ZIP got its text from the rule without a question.
  // FILES.BBS is in the directory too but is not taken for an unlisted file.
  ASSERT_EQ(table.count(), 2u);
  EXPECT_EQ(table.entries[1].text, Entry("NEW.ZIP", "An archive"));
}

}  // namespace
}  // namespace kestal
