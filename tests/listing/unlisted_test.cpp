/*
 * Puts files that an area's listing lacks before a scripted operator and checks what becomes of
 * the table, the screen and the disk. A test scripts its answer on op_ first and then calls Offer,
 * which builds a context and a ListedNames from the table and runs one offer; the test then reads
 * the table and the operator's recorded lines and warnings. Tests that need one ListedNames across
 * several offers call OfferUnlistedFile themselves.
 */
#include "listing/unlisted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "listing/auto_describe.h"
#include "listing/check.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;

const char kShown[] = "File name not in FILES.BBS:  ";

class UnlistedTest : public ::testing::Test {
 protected:
  UnlistedTest() : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_) {
    board_.MakeDir("BBS");
    board_.MakeDir("FILES/AREA");
    start_ = fs_->CurrentDirectory();
    area_.path = "C:\\FILES\\AREA";
    area_.description = "Test files";
  }
  // The current directory belongs to the whole process, so it is put back for later tests. This
  // body runs before the members are destroyed, so fs_ can still be used.
  ~UnlistedTest() override { fs_->ChangeDirectory(start_); }

  // Swaps in a new operator, which drops the recorded lines and scripted answers of the old one,
  // so script the answer after this call. Offer builds its context on each call and picks up the
  // new operator.
  void UseOperator(bool doorMode) { op_ = std::make_unique<FakeOperator>(doorMode); }

  ListingContext Context() { return ListingContext{*fs_, dos_, *op_, options_, "C:\\BBS", start_, ignored_}; }

  // Offers one name against the table; false when the run ended.
  bool Offer(const std::string& name) {
    ListingContext ctx = Context();
    ListedNames listed(table_, {name});
    try {
      OfferUnlistedFile(ctx, area_, table_, listed, nullptr, name);
      return true;
    } catch (const RunEnd&) {
      return false;
    }
  }

  int TimesShown() const {
    return static_cast<int>(std::count_if(op_->lines.begin(), op_->lines.end(), [](const std::string& l) {
      return l.rfind(kShown, 0) == 0;
    }));
  }

  // Order matters: members are initialized from top to bottom, fs_ needs the environment of
  // board_, and dos_ needs *fs_.
  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  std::unique_ptr<FakeOperator> op_ = std::make_unique<FakeOperator>();
  CheckOptions options_;
  std::vector<std::string> ignored_;
  std::string start_;
  FileArea area_;
  ListingTable table_;
};

TEST_F(UnlistedTest, NeverListedNamesIgnoreCase) {
  const std::vector<std::string> ignored = {"IGNORE.ME"};
  for (const char* name : {"FILES.BBS", "files.bbs", "FILES.BAK", "Files.Bak", "KSTS.TMP", "OLD.BAK",
                           "old.bak", "IGNORE.ME", "ignore.me"}) {
    EXPECT_TRUE(IsNeverListed(name, ignored)) << name;
  }
  // The whole name has to match: IGNORE.ME2 and FILES.BBS.ZIP are longer than a reserved name, and
  // BAK and XBAK lack the dot that makes .BAK an extension.
  for (const char* name : {"NEW.ZIP", "BAK", "FILES.BBS.ZIP", "IGNORE.ME2", "XBAK"}) {
    EXPECT_FALSE(IsNeverListed(name, ignored)) << name;
  }
}

TEST_F(UnlistedTest, OnlyRealUnlistedFilesAreOffered) {
  ignored_ = {"IGNORE.ME"};
  for (const char* name : {"FILES.BBS", "FILES.BAK", "OLD.BAK", "ignore.me", "NEW.ZIP"}) {
    board_.Write(std::string("FILES/AREA/") + name, "x");
  }
  // Replaces the "x" that the loop has just written, so the listing file holds no line and NEW.ZIP
  // alone is left to offer.
  board_.Write("FILES/AREA/FILES.BBS", "");
  op_->Answer("x");
  ListingContext ctx = Context();
  ASSERT_EQ(CheckArea(ctx, area_, table_, {}), AreaCheck::kChecked);
  EXPECT_EQ(TimesShown(), 1);
  EXPECT_TRUE(op_->Showed(std::string(kShown) + "NEW.ZIP"));
}

TEST_F(UnlistedTest, AnswersSkipDescribeOrQuit) {
  struct Case {
    std::string answer;
    std::string entry;  // "" when nothing is added
    bool ends = false;
  };
  // Only a bare x in either case or an empty line skips; a blank before the x or text after it
  // makes the answer a description. Text starts after 13 characters: NEW.ZIP has 7, so 6 blanks
  // follow, and the answer " x" brings a seventh.
  const Case cases[] = {
      {"x", ""},
      {"X", ""},
      {"", ""},
      {" x", "NEW.ZIP       x"},
      {"Xmas tree", "NEW.ZIP      Xmas tree"},
      {"  spaced  ", "NEW.ZIP        spaced  "},
      {"q", "", true},
      {"Q", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    UseOperator(false);
    // Without this, an entry from an earlier case would make NEW.ZIP a listed name and nothing
    // would be asked. The q cases follow cases that add an entry and still expect modified to be
    // false, so Clear has to reset that flag too.
    table_.Clear();
    op_->Answer(c.answer);
    EXPECT_EQ(Offer("NEW.ZIP"), !c.ends);
    EXPECT_EQ(op_->exited, c.ends);
    if (c.entry.empty()) {
      EXPECT_EQ(table_.count(), 0u);
      EXPECT_FALSE(table_.modified);
    } else {
      ASSERT_EQ(table_.count(), 1u);
      EXPECT_EQ(table_.entries[0].text, c.entry);
      EXPECT_EQ(table_.entries[0].NameField(), "NEW.ZIP");
      EXPECT_TRUE(table_.modified);
    }
  }
}

// The name has 18 characters and runs past the 13 that a short name is padded to, so one blank
// keeps name and text apart.
TEST_F(UnlistedTest, LongNameGetsOneBlank) {
  op_->Answer("Long one");
  ASSERT_TRUE(Offer("ABCDEFGHIJKLMN.ZIP"));
  ASSERT_EQ(table_.count(), 1u);
  EXPECT_EQ(table_.entries[0].text, "ABCDEFGHIJKLMN.ZIP Long one");
}

TEST_F(UnlistedTest, DeleteRemovesTheFile) {
  board_.Write("FILES/AREA/JUNK.ZIP", "x");
  op_->Answer("d");
  ASSERT_TRUE(Offer("JUNK.ZIP"));
  EXPECT_FALSE(board_.Exists("FILES/AREA/JUNK.ZIP"));
  EXPECT_EQ(table_.count(), 0u);
  EXPECT_TRUE(op_->warnings.empty());
}

TEST_F(UnlistedTest, FailedDeleteIsReportedAndTheRunGoesOn) {
  op_->Answer("D");  // the file has gone in the meantime
  ASSERT_TRUE(Offer("GONE.ZIP"));
  ASSERT_EQ(op_->warnings.size(), 1u);
  EXPECT_NE(op_->warnings[0].find("GONE.ZIP"), std::string::npos);
  EXPECT_EQ(table_.count(), 0u);
  EXPECT_EQ(op_->headings.back(), "Checking for Existence of Files & Duplicates in C:\\FILES\\AREA");
}

TEST_F(UnlistedTest, NamesNoLineCanCarryAreNoticedAndPassedOver) {
  // The explicit length 5 keeps the NUL and the X after it; a string made from the bare literal
  // would end at "NUL".
  const std::vector<std::string> names = {"TWO WORDS.ZIP", "TAB\tNAME", std::string("NUL\0X", 5), "ESC\x1b[2J",
                                          "BACK\\SLASH",   "C:NAME",     "..",                     "."};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    UseOperator(false);
    table_.Clear();
    ASSERT_TRUE(Offer(name));  // nothing asked: no answer is scripted
    EXPECT_EQ(TimesShown(), 0);
    ASSERT_EQ(op_->warnings.size(), 1u);
    EXPECT_NE(op_->warnings[0].find("cannot be listed"), std::string::npos);
    EXPECT_EQ(op_->warnings[0].find('\x1b'), std::string::npos);  // shown harmless
    EXPECT_EQ(table_.count(), 0u);
  }
}

TEST_F(UnlistedTest, AlreadyListedNamesAreNotOffered) {
  table_.Append(FormatNewEntry("A.ZIP", "listed"));
  table_.Append("B.ZIP");
  table_.entries[1].removed = true;  // a removed entry stands for its whole text
  table_.Append("C.ZIP old text");
  table_.entries[2].removed = true;
  table_.modified = false;
  EXPECT_TRUE(Offer("A.ZIP"));
  EXPECT_TRUE(Offer("B.ZIP"));
  EXPECT_EQ(TimesShown(), 0);
  // The removed entry stands for "C.ZIP old text", which differs from C.ZIP, so this name is asked
  // about. The two offers above had to get by without an answer.
  op_->Answer("x");
  EXPECT_TRUE(Offer("C.ZIP"));
  EXPECT_EQ(TimesShown(), 1);
}

// A kept entry stands for its name field, a removed one for its whole text.
TEST_F(UnlistedTest, ListedNamesKnowWhichCandidatesTheTableLists) {
  table_.Append(FormatNewEntry("A.ZIP", "listed"));
  table_.Append("B.ZIP");
  table_.entries[1].removed = true;
  table_.Append("C.ZIP old text");
  table_.entries[2].removed = true;
  const std::vector<std::string> candidates = {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"};
  ListedNames some(table_, candidates);
  EXPECT_TRUE(some.Contains("A.ZIP"));
  EXPECT_TRUE(some.Contains("B.ZIP"));
  EXPECT_FALSE(some.Contains("C.ZIP"));
  EXPECT_FALSE(some.Contains("D.ZIP"));
  some.Add("D.ZIP");
  EXPECT_TRUE(some.Contains("D.ZIP"));
}

TEST_F(UnlistedTest, LaterOffersSeeEarlierAdditions) {
  ListingContext ctx = Context();
  // One ListedNames, made while the table is still empty, serves both offers. The second passes
  // unasked only if the addition made by the first is visible to it.
  ListedNames listed(table_, {"NEW.ZIP"});
  op_->Answer("first");
  OfferUnlistedFile(ctx, area_, table_, listed, nullptr, "NEW.ZIP");
  OfferUnlistedFile(ctx, area_, table_, listed, nullptr, "NEW.ZIP");  // nothing asked
  EXPECT_EQ(table_.count(), 1u);
  EXPECT_EQ(TimesShown(), 1);
}

TEST_F(UnlistedTest, LocalAndDoorScreens) {
  op_->Answer("x");
  ASSERT_TRUE(Offer("NEW.ZIP"));
  const std::vector<std::string> screen = {
      "Security Level / Description of File Area:  Test files",
      "File name not in FILES.BBS:  NEW.ZIP",
      "X to skip, D to delete file, Q to quit [X/d/q]",
      "Description: ",
  };
  // The search succeeds only if the four lines stand together in this order. The prompt has 13
  // characters, so 30 typed ones end at 43, the number in both placed marks.
  EXPECT_NE(std::search(op_->lines.begin(), op_->lines.end(), screen.begin(), screen.end()), op_->lines.end());
  EXPECT_EQ(op_->placed, (std::vector<std::string>{"5,43:^ 30 characters to this mark", "6,43:|"}));

  UseOperator(true);
  op_->Answer("x");
  ASSERT_TRUE(Offer("NEW.ZIP"));
  EXPECT_NE(std::search(op_->lines.begin(), op_->lines.end(), screen.begin(), screen.end() - 1),
            op_->lines.end());
  EXPECT_FALSE(op_->Showed("Description: "));
  EXPECT_TRUE(op_->placed.empty());
}

TEST_F(UnlistedTest, AutoDescribeShowsTheNewLineAndSkips) {
  options_.autoDescribe = true;
  board_.Write("FILES/AREA/NEW.ZIP", "zip");
  board_.Write("FILES/AREA/OTHER.ZIP", "zip");
  const std::vector<DescriptionRule> rules = {{"NEW.ZIP", "Zip file"}};
  PatternDescriptions patterns(rules);
  ListingContext ctx = Context();
  const ListResult directory = fs_->ListFiles(area_.path);
  // The lambda names its return type because it would otherwise return a copy, and the reference
  // would then be bound to a temporary instead of to directory.
  patterns.StartArea(ctx, area_, [&]() -> const ListResult& { return directory; });
  ListedNames listed(table_, {"NEW.ZIP", "OTHER.ZIP"});
  OfferUnlistedFile(ctx, area_, table_, listed, &patterns, "NEW.ZIP");   // no answer scripted
  OfferUnlistedFile(ctx, area_, table_, listed, &patterns, "OTHER.ZIP");  // shown, skipped
  OfferUnlistedFile(ctx, area_, table_, listed, &patterns, "NEW.ZIP");   // now listed
  ASSERT_EQ(table_.count(), 1u);
  EXPECT_EQ(table_.entries[0].text, "NEW.ZIP      Zip file");
  EXPECT_TRUE(op_->Showed(std::string(kShown) + "NEW.ZIP      Zip file"));
  EXPECT_TRUE(op_->Showed(std::string(kShown) + "OTHER.ZIP"));
  EXPECT_EQ(TimesShown(), 2);
}

}  // namespace
}  // namespace kestal
