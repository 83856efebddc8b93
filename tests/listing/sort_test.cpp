#include "listing/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "host/dos_services.h"
#include "host/file_system.h"
#include "host/run_end.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> RandomStrings(size_t n, unsigned seed, int alphabet) {
  std::mt19937 rng(seed);
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) {
    std::string s(rng() % 6, ' ');
    for (char& c : s) c = static_cast<char>(rng() % alphabet == 0 ? 0xE9 : 'A' + rng() % alphabet);
    v.push_back(s);
  }
  return v;
}

// QUICKSRT on slots over the given lines; the lines in their new order.
std::vector<std::string> Quicksort(const std::vector<std::string>& lines) {
  LongLines longLines;
  std::vector<SortSlot> slots;
  for (const std::string& line : lines) slots.emplace_back(line, longLines);
  QUICKSRT(slots);
  std::vector<std::string> out;
  for (const SortSlot& slot : slots) out.emplace_back(slot.text());
  return out;
}

TEST(QUICKSRT, AgreesWithStdSortOnAwkwardInputs) {
  std::vector<std::pair<std::string, std::vector<std::string>>> inputs;
  inputs.push_back({"random", RandomStrings(2000, 1, 26)});
  inputs.push_back({"few distinct", RandomStrings(2000, 2, 2)});
  inputs.push_back({"sorted", Sorted(RandomStrings(1000, 3, 26))});
  auto reversed = Sorted(RandomStrings(1000, 4, 26));
  std::reverse(reversed.begin(), reversed.end());
  inputs.push_back({"reversed", reversed});
  inputs.push_back({"all equal", std::vector<std::string>(1000, "SAME.ZIP")});
  std::vector<std::string> organ;
  for (int i = 0; i < 500; ++i) organ.push_back(std::to_string(100000 + i));
  for (int i = 500; i > 0; --i) organ.push_back(std::to_string(100000 + i));
  inputs.push_back({"organ pipe", organ});
  // Lines that agree in their first eight bytes are told apart by the rest.
  inputs.push_back({"long common prefix", {"FILENAME.ZIP b", "FILENAME.ZIP a", "FILENAME", "FILENAM",
                                           "FILENAME.ZIP", std::string("FILENAME\0", 9), "FILENAME.ZIP a "}});
  inputs.push_back({"none", {}});
  inputs.push_back({"one", {"X"}});
  inputs.push_back({"two", {"B", "A"}});
  inputs.push_back({"bytes", {"\xE9", "z", "", "a", "A", "AB", std::string("AB\0", 3), "A B", "\x7F", "\x80"}});

  for (auto& [label, table] : inputs) {
    EXPECT_EQ(Quicksort(table), Sorted(table)) << label;
  }
}

TEST(QUICKSRT, ByteOrder) {
  EXPECT_EQ(Quicksort({"ZOO.ZIP ...", "apple.zip ...", "BAR.ZIP ..."}),
            (std::vector<std::string>{"BAR.ZIP ...", "ZOO.ZIP ...", "apple.zip ..."}));
  EXPECT_EQ(Quicksort({"FOOBAR.ZIP", "FOO1.ZIP", "FOO.ZIP", "FOO-BAR.ZIP"}),
            (std::vector<std::string>{"FOO-BAR.ZIP", "FOO.ZIP", "FOO1.ZIP", "FOOBAR.ZIP"}));
}

TEST(QUICKSRT, EqualLinesKeepTheirOrderAndMarksRideAlong) {
  const std::string buffer = "B\nA\nB\nA\n";  // equal lines of one buffer
  LongLines longLines;
  std::vector<SortSlot> slots;
  for (size_t at = 0; at < buffer.size(); at += 2) slots.emplace_back(std::string_view(buffer).substr(at, 1), longLines);
  slots[0].Mark();  // the first B
  slots[3].Mark();  // the second A
  QUICKSRT(slots);
  const size_t expectedAt[] = {2, 6, 0, 4};
  const bool expectedMark[] = {false, true, true, false};
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(slots[i].text().data() - buffer.data()), expectedAt[i]) << i;
    EXPECT_EQ(slots[i].marked(), expectedMark[i]) << i;
  }
}

// The lines of one text, laid out in order in a single buffer with line ends
// as a listing is, so that file order is address order.
struct Text {
  std::string buffer;
  std::vector<std::string_view> lines;

  explicit Text(const std::vector<std::string>& input) {
    for (const std::string& line : input) buffer += line + "\n";
    size_t at = 0;
    for (const std::string& line : input) {
      lines.emplace_back(buffer.data() + at, line.size());
      at += line.size() + 1;
    }
  }
  size_t IndexOf(const char* text) const {
    auto it = std::lower_bound(lines.begin(), lines.end(), text,
                               [](std::string_view line, const char* t) { return line.data() < t; });
    return static_cast<size_t>(it - lines.begin());
  }
};

std::vector<std::string> RandomLines(unsigned seed, size_t n, const std::string& alphabet, size_t maxLength,
                                     const std::string& prefix = "") {
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i) {
    std::string line(rng() % (maxLength + 1), ' ');
    for (char& c : line) c = alphabet[rng() % alphabet.size()];
    lines.push_back(prefix + line);
  }
  return lines;
}

std::string Number(size_t i, size_t width) {
  std::string digits = std::to_string(i);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// QUICKSRT against a plain stable comparison sort on one text, every third slot
// marked: empty when the orders and marks agree, else where they first part.
std::string CompareWithPlainSort(const std::vector<std::string>& input) {
  Text text(input);
  std::vector<size_t> want(text.lines.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = i;
  std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) { return text.lines[a] < text.lines[b]; });

  LongLines longLines;
  std::vector<SortSlot> slots;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    slots.emplace_back(text.lines[i], longLines);
    if (i % 3 == 0) slots.back().Mark();
  }
  QUICKSRT(slots);
  if (slots.size() != want.size()) return "size " + std::to_string(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const size_t got = text.IndexOf(slots[i].text().data());
    if (got != want[i]) {
      return "at " + std::to_string(i) + ": line " + std::to_string(got) + " '" + std::string(text.lines[got]) +
             "' where line " + std::to_string(want[i]) + " '" + std::string(text.lines[want[i]]) + "' belongs";
    }
    if (slots[i].marked() != (got % 3 == 0) || slots[i].text() != text.lines[got]) {
      return "line " + std::to_string(got) + " lost its mark or its text";
    }
  }
  return "";
}

TEST(QUICKSRT, AgreesWithAStableComparisonSortOnLargeAndHostileInputs) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  std::vector<std::pair<std::string, std::vector<std::string>>> inputs;
  inputs.push_back({"listing names", RandomLines(1, 20000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.", 24)});
  // Few letters: deep buckets, lines that are prefixes of each other, and many
  // equal lines.
  inputs.push_back({"few letters", RandomLines(2, 20000, "AB", 12)});
  // Any byte, NUL and 255 included: a line ending in NULs has the same key as
  // the shorter line without them.
  inputs.push_back({"any byte", RandomLines(3, 20000, allBytes, 10)});
  inputs.push_back({"NUL and A", RandomLines(4, 5000, std::string("\0A", 2), 11)});
  // The first eight bytes alike: the order is decided past the key.
  inputs.push_back({"long shared prefix", RandomLines(5, 10000, "AB ", 20, "PKZIP204.ZIP ")});
  inputs.push_back({"prefix within the key", RandomLines(6, 10000, "XY", 6, "ABCDE")});
  std::vector<std::string> sorted = RandomLines(7, 10000, "ABCDEFGHIJ", 12);
  std::sort(sorted.begin(), sorted.end());
  inputs.push_back({"sorted", sorted});
  inputs.push_back({"reversed", std::vector<std::string>(sorted.rbegin(), sorted.rend())});
  inputs.push_back({"all equal", std::vector<std::string>(5000, "SAME.ZIP     Same description")});
  inputs.push_back({"all empty", std::vector<std::string>(3000, "")});
  std::vector<std::string> organ;
  for (size_t i = 0; i < 3000; ++i) organ.push_back(Number(i, 9));
  for (size_t i = 3000; i > 0; --i) organ.push_back(Number(i, 9));
  inputs.push_back({"organ pipe", organ});
  // The middle element the largest of its range: the worst case of a quicksort
  // with a middle pivot.
  std::vector<std::string> killer;
  for (size_t i = 0; i < 4096; ++i) killer.push_back(Number(i, 6));
  for (size_t len = killer.size(); len >= 2; --len) std::swap(killer[(len - 1) / 2], killer[len - 1]);
  inputs.push_back({"middle-pivot killer", killer});
  // Each line one byte longer than the last and splitting off at its end: every
  // radix step leaves all but one line in one bucket.
  std::vector<std::string> chain;
  for (size_t k = 1; k <= 600; ++k) chain.push_back(std::string(k, 'A') + "B");
  std::shuffle(chain.begin(), chain.end(), std::mt19937(8));
  inputs.push_back({"one-off chain", chain});
  // Large enough for two threads: spread by the first byte, by a later one
  // (every line starting alike), or not at all (every key the same).
  inputs.push_back({"many listing names", RandomLines(9, 100000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.", 24)});
  inputs.push_back({"many, few letters", RandomLines(10, 70000, "AB", 14)});
  inputs.push_back({"many with one start", RandomLines(11, 70000, "ABC\xE9", 10, "FILE")});
  inputs.push_back({"many with one key", RandomLines(12, 70000, "AB", 6, "SAMEKEY!")});
  // Lengths around the longest line a slot describes by itself, alike but for
  // their last bytes, and among short lines.
  std::vector<std::string> longLines = RandomLines(13, 200, "AB", 12);
  for (size_t length : {32765u, 32766u, 32767u, 32768u, 100000u}) {
    for (const char* end : {"", "A", "B", "AB"}) longLines.push_back(std::string(length, 'A') + end);
  }
  std::shuffle(longLines.begin(), longLines.end(), std::mt19937(14));
  inputs.push_back({"long lines", longLines});
  // Sizes around the points where the method changes.
  for (size_t n : {2u, 47u, 48u, 49u, 127u, 128u, 129u, 300u, 16384u, 16385u}) {
    inputs.push_back({"size " + std::to_string(n), RandomLines(static_cast<unsigned>(n), n, "AB\xE9", 9)});
  }
  for (const auto& [label, lines] : inputs) EXPECT_EQ(CompareWithPlainSort(lines), "") << label;
}

class SortStage : public ::testing::Test {
 protected:
  SortStage() : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_), ctx_{*fs_, dos_, op_, {}, "C:\\", board_.root(), {}} {}

  void SetUp() override { board_.MakeDir("AREA"); }

  // Sorts one area C:\AREA whose listing holds `listing`; returns the new listing.
  std::string Sort(const std::string& listing, int headerLines) {
    board_.Write("AREA/FILES.BBS", listing);
    AreaTable areas = {{"C:\\AREA", "", headerLines, false}};
    SortListings(ctx_, areas);
    return board_.Read("AREA/FILES.BBS");
  }

  static std::string Crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  }

  // Every entry of the area's directory, hidden ones (a work file) included.
  size_t EntriesInArea() const {
    const std::filesystem::directory_iterator entries(board_.Host("AREA"));
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
  }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  FakeOperator op_;
  ListingContext ctx_;
};

TEST_F(SortStage, SortsEntriesBelowAnUntouchedHeaderBlock) {
  std::string in = Crlf({"Zeta header", "Alpha header", "ZOO.ZIP ...", "apple.zip ...", "FOO.ZIP x", "BAR.ZIP ...",
                         "FOO-BAR.ZIP x", "", "FOO1.ZIP x"});
  EXPECT_EQ(Sort(in, 2), Crlf({"Zeta header", "Alpha header", "", "BAR.ZIP ...", "FOO-BAR.ZIP x", "FOO.ZIP x",
                               "FOO1.ZIP x", "ZOO.ZIP ...", "apple.zip ..."}));
  EXPECT_EQ(op_.headings, (std::vector<std::string>{"Sorting FILES.BBS in C:\\AREA"}));
  EXPECT_FALSE(board_.Exists("AREA/KSTS.TMP"));
}

TEST_F(SortStage, ContinuationLinesStayUnderTheirEntryLine) {
  EXPECT_EQ(Sort(Crlf({"B.ZIP b", "", "   more of b", "A.ZIP a", " | more of a"}), 0),
            Crlf({"", "A.ZIP a", " | more of a", "B.ZIP b", "   more of b"}));
  // Continuation lines above the first entry line keep their place at the top.
  EXPECT_EQ(Sort(Crlf({"HDR", "  orphan 1", "\torphan 2", "C.ZIP c", "  c1", "  c2", "A.ZIP a"}), 1),
            Crlf({"HDR", "  orphan 1", "\torphan 2", "A.ZIP a", "C.ZIP c", "  c1", "  c2"}));
}

TEST_F(SortStage, ShortListingsAndOtherLineEndsAreRewrittenWithCrLf) {
  struct Case {
    std::string label;
    std::string in;
    int header;
    std::string out;
  } cases[] = {
      {"shorter than its header", "H1\r\nB\r\n", 5, "H1\r\nB\r\n"},
      {"header only", "H2\r\nH1\r\n", 2, "H2\r\nH1\r\n"},
      {"empty", "", 3, ""},
      {"LF only", "H\nB\nA\n", 1, "H\r\nA\r\nB\r\n"},
      {"Ctrl-Z end and no last line end", "H\r\nB\r\nA\x1a", 1, "H\r\nA\r\nB\r\n"},
      {"a Ctrl-Z of the last line before the end mark", "H\r\nB\r\nA\x1a\x1a", 1, "H\r\nA\x1a\r\nB\r\n"},
      {"lone CR", "B\rA\r", 0, "A\r\nB\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sort(c.in, c.header), c.out) << c.label;
}

TEST_F(SortStage, LinesLongerThanTheWriteBufferComeOutWhole) {
  const std::string huge(3 << 20, 'L');  // one name field of three megabytes
  EXPECT_TRUE(Sort(Crlf({"H", "Z.ZIP z", huge, "A.ZIP a", huge + "X"}), 1) ==
              Crlf({"H", "A.ZIP a", huge, huge + "X", "Z.ZIP z"}));
}

TEST_F(SortStage, HeaderBlockHoldsAtMostFiftyLines) {
  std::vector<std::string> in;
  for (int i = 0; i < 50; ++i) in.push_back("H" + std::to_string(99 - i));
  in.push_back("Z");
  in.push_back("A");
  std::vector<std::string> out = in;
  std::swap(out[50], out[51]);
  EXPECT_EQ(Sort(Crlf(in), 60), Crlf(out));
}

TEST_F(SortStage, ThousandsOfEntriesComeOutInByteOrderWithNoLineLost) {
  // Lines that share long prefixes, differ only past the first eight bytes, are
  // prefixes of each other, or hold NUL and high bytes: where a key-prefix sort
  // could go wrong.
  std::mt19937 rng(7);
  std::vector<std::string> entries;
  const char* stems[] = {"PKZIP204.ZIP", "PKZIP2", "PKZIP204", "A", "\xE9TE.ZIP", "X"};
  for (int i = 0; i < 3000; ++i) {
    std::string line = stems[rng() % 6];
    line += std::string(rng() % 3, static_cast<char>(rng() % 2 ? '\0' : '!'));
    line += std::to_string(rng() % 500);
    entries.push_back(line);
  }
  std::vector<std::string> in = {"Header"};
  in.insert(in.end(), entries.begin(), entries.end());
  std::vector<std::string> out = {"Header"};
  std::vector<std::string> sorted = Sorted(entries);
  out.insert(out.end(), sorted.begin(), sorted.end());
  EXPECT_EQ(Sort(Crlf(in), 1), Crlf(out));
}

// The sort stage written plainly: entry lines and blank lines in byte order,
// equal ones in file order, each entry line followed by the continuation lines
// below it (passing over blank lines); continuation lines above the first entry
// line stay at the top.
std::vector<std::string> ReferenceEntrySort(const std::vector<std::string>& entries) {
  auto blank = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };
  auto continuation = [&](const std::string& l) { return !blank(l) && (l[0] == ' ' || l[0] == '\t'); };
  std::vector<std::string> top;
  std::vector<std::vector<std::string>> groups;
  size_t lastEntry = SIZE_MAX;
  for (const std::string& line : entries) {
    if (continuation(line)) {
      (lastEntry == SIZE_MAX ? top : groups[lastEntry]).push_back(line);
      continue;
    }
    if (!blank(line)) lastEntry = groups.size();
    groups.push_back({line});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  for (const auto& group : groups) top.insert(top.end(), group.begin(), group.end());
  return top;
}

// Names from a small pool (so repeats and shared prefixes abound), blank and
// continuation lines, separators and CP437 text.
std::vector<std::string> ListingEntries(unsigned seed, int count) {
  std::mt19937 rng(seed);
  const char* stems[] = {"PKZIP204", "PKZIP2", "LHA213", "A", "\xE9T\xE9", "ZOO", "pkzip204", "TELIX"};
  const char* exts[] = {".ZIP", ".ARJ", ".LZH", "", ".ZI"};
  const char* others[] = {"", "   ", "\t", "   more about it", "\tindented", " | 2 of 3", "============",
                          "------------", "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Section \xC4\xC4"};
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) {
    if (rng() % 5 == 0) {
      entries.push_back(others[rng() % 9]);
      continue;
    }
    std::string name = std::string(stems[rng() % 8]) + std::to_string(rng() % 40) + exts[rng() % 5];
    entries.push_back(name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + "Desc " +
                      std::to_string(rng() % 7));
  }
  return entries;
}

TEST_F(SortStage, LargeListingsComeOutAsAPlainSortOfTheirEntriesWouldHaveThem) {
  // The larger listing is sorted and written by two threads, and holds a line
  // longer than the pieces its text is gathered in.
  for (int count : {30000, 90000}) {
    std::vector<std::string> entries = ListingEntries(11, count);
    if (count > 65536) {
      entries[count / 2] = "LONG.ZIP " + std::string(3 << 20, 'L');
      entries[count / 2 + 1] = "  " + std::string(2 << 20, 'C');
    }
    std::vector<std::string> header = {"== Header ==", "  not a continuation line", ""};
    std::vector<std::string> in = header;
    in.insert(in.end(), entries.begin(), entries.end());
    std::vector<std::string> out = header;
    std::vector<std::string> sorted = ReferenceEntrySort(entries);
    out.insert(out.end(), sorted.begin(), sorted.end());
    EXPECT_TRUE(Sort(Crlf(in), 3) == Crlf(out)) << count << " entries";
  }
}

TEST_F(SortStage, EscapeAtAnyPointLeavesTheListingAsItWasAndNoWorkFile) {
  // Large enough to be written by two threads, in several pieces.
  const std::string in = Crlf(ListingEntries(5, 70000)) + Crlf(ListingEntries(6, 70000));
  board_.Write("AREA/FILES.BBS", in);
  AreaTable areas = {{"C:\\AREA", "", 0, false}};
  SortListings(ctx_, areas);
  const int checks = op_.checks;
  ASSERT_GT(checks, 30);
  const std::string sorted = board_.Read("AREA/FILES.BBS");
  for (int escapeAt = 0; escapeAt < checks; ++escapeAt) {
    board_.Write("AREA/FILES.BBS", in);
    FakeOperator op;
    ListingContext ctx{*fs_, dos_, op, {}, "C:\\", board_.root(), {}};
    AreaTable again = {{"C:\\AREA", "", 0, false}};
    op.EscAfter(escapeAt);
    EXPECT_THROW(SortListings(ctx, again), RunEnd) << escapeAt;
    EXPECT_TRUE(board_.Read("AREA/FILES.BBS") == in) << escapeAt;
    ASSERT_EQ(EntriesInArea(), 1u) << escapeAt;
  }
  // Past the last check the sort goes through.
  board_.Write("AREA/FILES.BBS", in);
  op_.EscAfter(checks);
  SortListings(ctx_, areas);
  EXPECT_TRUE(board_.Read("AREA/FILES.BBS") == sorted);
}

// A writer slower than the thread that gathers its pieces: the pieces waiting
// for it fill up, and the gatherer waits for room again and again.
class SlowWriterOperator : public FakeOperator {
 public:
  void CheckForAbort() override {
    FakeOperator::CheckForAbort();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(SortStage, AWriterSlowerThanItsGathererStillFinishes) {
  // Two threads, and some ten pieces. A wake-up that is lost leaves both
  // threads waiting for ever: the test's time limit ends it.
  const std::vector<std::string> entries = ListingEntries(7, 120000);
  board_.Write("AREA/FILES.BBS", Crlf(entries));
  SlowWriterOperator op;
  ListingContext ctx{*fs_, dos_, op, {}, "C:\\", board_.root(), {}};
  AreaTable areas = {{"C:\\AREA", "", 0, false}};
  SortListings(ctx, areas);
  EXPECT_TRUE(board_.Read("AREA/FILES.BBS") == Crlf(ReferenceEntrySort(entries)));
  EXPECT_TRUE(op.warnings.empty());
}

// Another program changes the listing while it is being sorted.
class ChangingOperator : public FakeOperator {
 public:
  ChangingOperator(const TempBoard& board, int changeAt) : board_(board), changeAt_(changeAt) {}
  void CheckForAbort() override {
    FakeOperator::CheckForAbort();
    if (checks == changeAt_) {
      std::ofstream(board_.Host("AREA/FILES.BBS"), std::ios::app | std::ios::binary) << "NEW.ZIP upload\r\n";
    }
  }

 private:
  const TempBoard& board_;
  int changeAt_;
};

TEST_F(SortStage, ListingChangedByAnotherProgramMeanwhileIsNotReplaced) {
  // Small (read) and large (mapped), the change after the reading and between
  // pieces of the writing.
  for (int lines : {2, 100000}) {
    std::string in;
    for (int i = lines; i > 0; --i) in += "F" + std::to_string(i) + ".ZIP\r\n";
    for (int changeAt : {2, lines > 2 ? 30 : 3}) {
      board_.Write("AREA/FILES.BBS", in);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new timestamp for the change
      ChangingOperator op(board_, changeAt);
      ListingContext ctx{*fs_, dos_, op, {}, "C:\\", board_.root(), {}};
      AreaTable areas = {{"C:\\AREA", "", 0, false}};
      SortListings(ctx, areas);
      const std::string label = std::to_string(lines) + " lines, change at check " + std::to_string(changeAt);
      EXPECT_TRUE(board_.Read("AREA/FILES.BBS") == in + "NEW.ZIP upload\r\n") << label;
      ASSERT_EQ(op.warnings.size(), 1u) << label;
      EXPECT_EQ(op.warnings[0],
                "C:\\AREA\\FILES.BBS was changed by another program while it was sorted; it is left as that "
                "program wrote it, and the next run sorts it")
          << label;
      EXPECT_EQ(EntriesInArea(), 1u) << label;
    }
  }
}

TEST_F(SortStage, AreasWithoutListingPassedOverOrNoSortAreLeftAlone) {
  board_.MakeDir("EMPTY");
  board_.Write("AREA/FILES.BBS", "B\r\nA\r\n");
  AreaTable areas = {{"C:\\EMPTY", "", 0, false}, {"C:\\AREA", "", 0, true}};
  SortListings(ctx_, areas);
  EXPECT_EQ(op_.headings, (std::vector<std::string>{"Sorting FILES.BBS in C:\\EMPTY"}));
  EXPECT_FALSE(board_.Exists("EMPTY/FILES.BBS"));
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "B\r\nA\r\n");

  ctx_.options.noSort = true;
  areas[1].passedOver = false;
  SortListings(ctx_, areas);
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), "B\r\nA\r\n");
}

TEST_F(SortStage, StaleWorkFileIsOverwritten) {
  board_.Write("AREA/KSTS.TMP", "left over from a broken run\r\n");
  EXPECT_EQ(Sort("B\r\nA\r\n", 0), "A\r\nB\r\n");
  EXPECT_FALSE(board_.Exists("AREA/KSTS.TMP"));
}

TEST_F(SortStage, FailedWriteKeepsTheOldListingAndSaysSo) {
  board_.MakeDir("AREA/KSTS.TMP");  // the work file cannot take its name
  EXPECT_EQ(Sort("B\r\nA\r\n", 0), "B\r\nA\r\n");
  ASSERT_EQ(op_.warnings.size(), 1u);
  EXPECT_NE(op_.warnings[0].find("C:\\AREA\\FILES.BBS"), std::string::npos) << op_.warnings[0];
}

TEST_F(SortStage, EscapeWhileReadingLeavesTheListingAsItWas) {
  std::string in;
  for (int i = 20000; i > 0; --i) in += "F" + std::to_string(i) + ".ZIP\r\n";
  board_.Write("AREA/FILES.BBS", in);
  AreaTable areas = {{"C:\\AREA", "", 0, false}};
  op_.EscAfter(1);  // the check before the area passes; the next one is between lines
  EXPECT_THROW(SortListings(ctx_, areas), RunEnd);
  EXPECT_EQ(board_.Read("AREA/FILES.BBS"), in);
  EXPECT_FALSE(board_.Exists("AREA/KSTS.TMP"));
}

}  // namespace
}  // namespace kestal
