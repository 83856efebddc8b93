#include "listing/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "platform/dos_services.h"
#include "platform/file_system.h"
#include "platform/run_end.h"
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
  std::vector<SortSlot> slots;
  for (const std::string& line : lines) slots.emplace_back(line);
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
  std::vector<SortSlot> slots;
  for (size_t at = 0; at < buffer.size(); at += 2) slots.emplace_back(std::string_view(buffer).substr(at, 1));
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
      {"lone CR", "B\rA\r", 0, "A\r\nB\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sort(c.in, c.header), c.out) << c.label;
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
