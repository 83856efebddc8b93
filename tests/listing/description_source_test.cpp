/*
 * Runs CheckArea on an in-memory area whose FILES.BBS is empty, so its three ZIP files come up as
 * unlisted, and checks how a DescriptionSource supplies their text. Check builds the context,
 * hands the source over and returns the resulting entry texts. The tests compare these with what
 * the fake operator showed and, for the chain, with what each FixedSource was asked. Options and
 * queued answers have to be in place before Check is called, since that one call handles the whole
 * area.
 */
#include "listing/description_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "listing/auto_describe.h"
#include "listing/check.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::MemoryFileSystem;

// A source with fixed answers, which records what it was asked.
class FixedSource : public DescriptionSource {
 public:
  FixedSource(std::string origin, std::map<std::string, std::vector<std::string>> lines)
      : origin_(std::move(origin)), lines_(std::move(lines)) {}

  // The directory comes as a callable, so a source gets the names by calling it. The count is
  // taken before anything is filtered out.
  void StartArea(ListingContext&, const FileArea& area, const AreaDirectory& directory) override {
    started.push_back(area.path);
    filesSeen = directory().names.size();
  }
  std::vector<FoundDescription> Describe(ListingContext&, const FileArea&, const std::string& name) override {
    asked.push_back(name);
    auto it = lines_.find(name);
    // An empty result means this source has nothing for the name, which lets a chain go on to its
    // next source.
    if (it == lines_.end()) return {};
    return {{it->second, origin_}};
  }

  std::vector<std::string> started;
  std::vector<std::string> asked;
  size_t filesSeen = 0;

 private:
  std::string origin_;
  std::map<std::string, std::vector<std::string>> lines_;
};

class DescriptionSourceTest : public ::testing::Test {
 protected:
  // FILES.BBS exists but holds no lines, so each ZIP counts as new. The current directory is the
  // same C:\BBS that Check names as the board directory.
  DescriptionSourceTest() : dos_(fs_) {
    fs_.AddDirectory("C:\\BBS");
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) fs_.AddFile(std::string("C:\\FILES\\AREA\\") + name, "x");
    fs_.AddFile("C:\\FILES\\AREA\\FILES.BBS", "");
    fs_.ChangeDirectory("C:\\BBS");
  }

  // Checks the area with `source`; the listing lines it ends with.
  std::vector<std::string> Check(DescriptionSource& source) {
    // The context is made afresh on each call, so it picks up the options_ and op_ a test has set
    // by then.
    ListingContext ctx{fs_, dos_, op_, options_, "C:\\BBS", "", {}};
    table_.Clear();
    EXPECT_EQ(CheckArea(ctx, area_, table_, &source), AreaCheck::kChecked);
    std::vector<std::string> lines;
    for (const ListingEntry& entry : table_.entries) lines.emplace_back(entry.text);
    return lines;
  }

  // dos_ is constructed from fs_, and members are initialised in declaration order, so fs_ has to
  // stay above it.
  MemoryFileSystem fs_;
  DosServices dos_;
  FakeOperator op_;
  CheckOptions options_;
  FileArea area_{"C:\\FILES\\AREA", "Test files", 0, false};
  ListingTable table_;
};

TEST_F(DescriptionSourceTest, TheFirstSourceWithADescriptionWinsAndEveryOneStartsTheArea) {
  options_.autoDescribe = true;
  FixedSource archives("FILE_ID.DIZ", {{"A.ZIP", {"From the archive", "second line"}}});
  FixedSource patterns("KESTAL.FDS", {{"A.ZIP", {"From the table"}}, {"B.ZIP", {"From the table"}}});
  DescriptionChain chain;
  // The order of the Add calls is the order of asking: archives gets the first chance at each
  // name.
  chain.Add(archives);
  chain.Add(patterns);

  const std::vector<std::string> lines = Check(chain);

  EXPECT_EQ(lines, (std::vector<std::string>{"A.ZIP        From the archive", "             second line",
                                             "B.ZIP        From the table"}));
  EXPECT_EQ(archives.started, std::vector<std::string>{"C:\\FILES\\AREA"});
  EXPECT_EQ(patterns.started, std::vector<std::string>{"C:\\FILES\\AREA"});
  EXPECT_EQ(archives.filesSeen, 4u);  // FILES.BBS too: the directory as listed
  EXPECT_EQ(archives.asked, (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"}));
  // A.ZIP is absent because archives answered it; B.ZIP and C.ZIP fell through to this second
  // source.
  EXPECT_EQ(patterns.asked, (std::vector<std::string>{"B.ZIP", "C.ZIP"}));
  EXPECT_EQ(table_.changes.described, 2);
  // One answer for each file, in directory order. C.ZIP, which neither source knows, is skipped
  // with X and gets no entry, so two files count as described.
  EXPECT_EQ(op_.shownAnswers, (std::vector<std::string>{"(automatic mode: described from FILE_ID.DIZ)",
                                                        "(automatic mode: described from KESTAL.FDS)",
                                                        "X (automatic mode: no pattern matches)"}));
  // The screen shows the entry line, as for the pattern table.
  EXPECT_TRUE(op_.Showed("File name not in FILES.BBS:  A.ZIP        From the archive"));
}

// Without /A the description found is offered: Enter takes it, a typed one
// replaces it, and the commands keep their meaning.
TEST_F(DescriptionSourceTest, AnOfferedDescriptionIsTakenWithEnter) {
  FixedSource archives("FILE_ID.DIZ", {{"A.ZIP", {"First", "  indented second"}}, {"B.ZIP", {"Bee"}},
                                       {"C.ZIP", {"Sea"}}});
  // One answer for each file: Enter accepts the text for A.ZIP, the typed line replaces "Bee" for
  // B.ZIP, and x leaves C.ZIP unlisted although a description was on offer.
  op_.Answer("\r");
  op_.Answer("Typed instead");
  op_.Answer("x");

  const std::vector<std::string> lines = Check(archives);

  // Text starts after 13 columns, the name padded to 12 and a blank. The second line keeps its own
  // two blanks on top of those, 15 in all.
  EXPECT_EQ(lines, (std::vector<std::string>{"A.ZIP        First", "               indented second",
                                             "B.ZIP        Typed instead"}));
  const std::vector<std::string> offer = {
      "X to skip, D to delete file, Q to quit [X/d/q]",
      "From FILE_ID.DIZ (Enter takes it, a description typed replaces it):",
      "A.ZIP        First",
      "               indented second",
      "Description: ",
  };
  // The offer has to appear as one unbroken run of lines, anywhere in the output.
  EXPECT_NE(std::search(op_.lines.begin(), op_.lines.end(), offer.begin(), offer.end()), op_.lines.end());
  // The guide mark sits below the prompt, which the offered lines moved down.
  EXPECT_EQ(op_.placed[0], "8,43:^ 30 characters to this mark");
  // A one-line offer puts the mark on row 7, the two-line offer for A.ZIP on row 8. "Description:
  // " fills 13 columns, so the thirtieth typed character lands in column 43.
  EXPECT_EQ(op_.placed[2], "7,43:^ 30 characters to this mark");
  EXPECT_EQ(table_.changes.described, 2);
}

// A caller sees the offer as the sysop does, and answers it on the line below.
TEST_F(DescriptionSourceTest, ADoorOffersTheDescriptionToo) {
  // The operator is replaced before any answer is queued, as the assignment would discard answers
  // already given to the old one.
  op_ = FakeOperator(true);
  FixedSource archives("DESC.SDI", {{"A.ZIP", {"Alpha", "beta"}}});
  op_.Answer("\r");
  // The source knows only A.ZIP, so B.ZIP and C.ZIP come without an offer and are each skipped
  // with x.
  op_.Answer("x");
  op_.Answer("x");

  EXPECT_EQ(Check(archives), (std::vector<std::string>{"A.ZIP        Alpha", "             beta"}));
  const std::vector<std::string> offer = {
      "X to skip, D to delete file, Q to quit [X/d/q]",
      "From DESC.SDI (Enter takes it, a description typed replaces it):",
      "A.ZIP        Alpha",
      "             beta",
  };
  EXPECT_NE(std::search(op_.lines.begin(), op_.lines.end(), offer.begin(), offer.end()), op_.lines.end());
  EXPECT_FALSE(op_.Showed("Description: "));
  EXPECT_TRUE(op_.placed.empty());
}

// The pattern table as a source gives what the look-up appends, a second
// entry after an empty description included.
TEST_F(DescriptionSourceTest, ThePatternTableGivesWhatItsLookUpAppends) {
  options_.autoDescribe = true;
  // A.ZIP matches the first rule, whose empty text gives an entry but does not stop the look-up;
  // "*.ZIP" then adds a second entry and ends it, so "*.*" is not reached.
  const std::vector<DescriptionRule> rules = {{"A.ZIP", ""}, {"*.ZIP", "Zip file"}, {"*.*", "Any file"}};
  PatternDescriptions patterns(rules);
  const std::vector<std::string> lines = Check(patterns);
  EXPECT_EQ(lines, (std::vector<std::string>{"A.ZIP        ", "A.ZIP        Zip file", "B.ZIP        Zip file",
                                             "C.ZIP        Zip file"}));
  // Files are counted, not entries: A.ZIP has two of the four lines but counts once.
  EXPECT_EQ(table_.changes.described, 3);
}

}  // namespace
}  // namespace kestal
