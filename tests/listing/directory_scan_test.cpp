#include "listing/directory_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "host/file_system.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::FakeOperator;
using testing::TempBoard;
using Names = std::vector<std::string>;

TEST(TRIMSTRG, StripsControlCharactersAndBlanksAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  A B  ", "A B"}, {" ", ""},          {" \t \t", ""},          {"", ""},
      {"\x01README\x1f", "README"}, {"A\xE9 ", "A\xE9"}, {std::string("\0X\0", 3), "X"},
  };
  for (Case c : cases) {
    std::string text = c.in;
    TRIMSTRG(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

// Finds `name` in the list and uses it up, one look-up on its own.
bool Take(DirectoryList& list, std::string_view name) {
  return list.TakeFound(list.FindAll(1, [name](size_t) { return name; })[0]);
}

TEST(DirectoryScanList, EachNameIsTakenOnceAndOnlyWhileUnused) {
  DirectoryList list;
  list.Assign({"A.ZIP", "B.ZIP", "B.ZIP", "C.ZIP", ""});  // a repeat, as trimming can make one
  EXPECT_FALSE(Take(list, ""));
  EXPECT_FALSE(Take(list, "b.zip"));  // names are compared exactly
  EXPECT_TRUE(Take(list, "B.ZIP"));
  EXPECT_TRUE(Take(list, "B.ZIP"));
  EXPECT_FALSE(Take(list, "B.ZIP"));
  EXPECT_FALSE(Take(list, "D.ZIP"));
  EXPECT_TRUE(Take(list, "C.ZIP"));
  EXPECT_FALSE(Take(list, "C.ZIP"));
  EXPECT_EQ(list.Remaining(), (Names{"A.ZIP"}));

  list.Assign({"Z", "A"});  // out of order: still found
  EXPECT_TRUE(Take(list, "A"));
  EXPECT_EQ(list.Remaining(), (Names{"Z"}));
}

// The walk the look-up stands for: from the first slot of the sorted list,
// passing over empty ones; an equal slot is emptied and found; a slot that
// sorts after the name ends the walk.
bool Walk(std::vector<std::string>& slots, std::string_view name) {
  for (std::string& slot : slots) {
    if (slot.empty()) continue;
    if (slot == name) {
      slot.clear();
      return true;
    }
    if (std::string_view(slot) > name) return false;
  }
  return false;
}

// One name looked up at a time, and FindAll with TakeFound, every name found
// at once, both against the walk.
TEST(DirectoryScanList, LookUpsGiveWhatTheWalkOfTheSortedSlotsGives) {
  std::mt19937 rng(5);
  // Short names, names with NUL bytes, and long ones that share their first
  // eight, twelve or sixteen bytes.
  auto randomName = [&rng](size_t maxLength) {
    std::string name(rng() % (maxLength + 1), ' ');
    for (char& c : name) c = std::string("AB\xE9.\0", 5)[rng() % 5];
    const char* stems[] = {"", "", "", "ABCDEFGH", "ABCDEFGH.ZIP", "ABCDEFGHIJKLMNOP"};
    return stems[rng() % 6] + name;
  };
  for (size_t size : {0u, 1u, 7u, 300u, 5000u}) {
    std::vector<std::string> names;
    for (size_t i = 0; i < size; ++i) names.push_back(randomName(4));  // repeats and empty names among them
    std::vector<std::string> slots = names;
    std::sort(slots.begin(), slots.end());
    DirectoryList list, all;
    list.Assign(NameList(names));
    all.Assign(NameList(names));
    // Names in the directory's order with some left out, repeated or added (as
    // a listing mostly is), then names at random.
    std::vector<std::string> lookUps;
    for (const std::string& slot : slots) {
      if (rng() % 4 != 0) lookUps.push_back(slot);
      if (rng() % 8 == 0) lookUps.push_back(randomName(5));
    }
    for (size_t i = 0; i < 2 * size + 10; ++i) lookUps.push_back(randomName(5));
    const std::vector<uint32_t> found =
        all.FindAll(lookUps.size(), [&lookUps](size_t i) -> std::string_view { return lookUps[i]; });
    for (size_t i = 0; i < lookUps.size(); ++i) {
      const std::string& name = lookUps[i];
      const bool walked = Walk(slots, name);
      ASSERT_EQ(Take(list, name), walked) << size << ": '" << name << "', look-up " << i;
      ASSERT_EQ(all.TakeFound(found[i]), walked) << size << ": '" << name << "', found with the others, " << i;
    }
    Names left;
    for (const std::string& slot : slots) {
      if (!slot.empty()) left.push_back(slot);
    }
    EXPECT_EQ(list.Remaining(), left) << size;
    EXPECT_EQ(all.Remaining(), left) << size;
  }
}

class DirectoryScanBoard : public ::testing::Test {
 protected:
  DirectoryScanBoard()
      : fs_(MakeHostFileSystem(board_.env())), dos_(*fs_), ctx_{*fs_, dos_, op_, {}, "C:\\BOARD", board_.root(), {}} {}

  void SetUp() override {
    saved_ = std::filesystem::current_path();
    board_.MakeDir("BOARD");
    board_.Write("AREA/B.ZIP", "b");
    board_.Write("AREA/A.ZIP", "a");
    board_.Write("AREA/README", "r");
    board_.Write("AREA/HAS BLANK.ZIP", "n");  // no listing line can carry it, but the check must see it
    board_.Write("AREA/LOCKED.TXT", "ro");
    chmod(board_.Host("AREA/LOCKED.TXT").c_str(), 0444);
    board_.Write("AREA/a-lower-case-long-host-name.txt", "l");
    board_.Write("AREA/.hidden", "h");
    board_.MakeDir("AREA/SUBDIR");
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  std::filesystem::path Here() const { return std::filesystem::current_path(); }
  std::filesystem::path Canonical(const std::string& relative) const {
    return std::filesystem::canonical(board_.Host(relative));
  }

  TempBoard board_;
  std::unique_ptr<FileSystem> fs_;
  DosServices dos_;
  FakeOperator op_;
  ListingContext ctx_;
  std::filesystem::path saved_;
};

const Names kOrdinaryFiles = {"A.ZIP", "B.ZIP", "HAS BLANK.ZIP", "LOCKED.TXT", "README", "a-lower-case-long-host-name.txt"};

TEST_F(DirectoryScanBoard, GetFilesFindsOrdinaryFilesWithWholeNames) {
  Names table = {"stale"};
  EXPECT_EQ(GETFILES(dos_, table, "C:\\AREA\\*.*"), 6);
  EXPECT_EQ(table, kOrdinaryFiles);
  EXPECT_EQ(GETFILES(dos_, table, "C:\\AREA\\*.ARJ"), 0);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(GETFILES(dos_, table, "C:\\NOWHERE\\*.*"), 0);
}

TEST_F(DirectoryScanBoard, ListsTheAreaAndReturnsToTheBoardDirectory) {
  DirectoryList list;
  ASSERT_TRUE(ListAreaDirectory(ctx_, {"C:\\AREA", "", 0, false}, list));
  EXPECT_EQ(list.Remaining(), kOrdinaryFiles);
  EXPECT_EQ(Here(), Canonical("BOARD"));
  EXPECT_TRUE(op_.warnings.empty());
}

TEST_F(DirectoryScanBoard, NoUsableBoardDirectoryReturnsToTheStartDirectory) {
  for (std::string boardDirectory : {"", "C:", "C:\\NO-SUCH-DIR"}) {
    ctx_.boardDirectory = boardDirectory;
    DirectoryList list;
    ASSERT_TRUE(ListAreaDirectory(ctx_, {"C:\\AREA", "", 0, false}, list)) << boardDirectory;
    EXPECT_EQ(Here(), Canonical("")) << boardDirectory;
  }
}

TEST_F(DirectoryScanBoard, AreaThatCannotBeEnteredIsReportedWithItsPath) {
  DirectoryList list;
  list.Assign({"OLD"});
  EXPECT_FALSE(ListAreaDirectory(ctx_, {"C:\\MISSING", "", 0, false}, list));
  EXPECT_TRUE(list.Remaining().empty());
  EXPECT_FALSE(ListAreaDirectory(ctx_, {"D:\\FILES", "", 0, false}, list));
  ASSERT_EQ(op_.warnings.size(), 2u);
  EXPECT_NE(op_.warnings[0].find("C:\\MISSING"), std::string::npos) << op_.warnings[0];
  EXPECT_NE(op_.warnings[1].find("D:\\FILES"), std::string::npos) << op_.warnings[1];
  EXPECT_NE(op_.warnings[1].find("KESTAL_DRIVE_D"), std::string::npos) << op_.warnings[1];
  EXPECT_EQ(Here(), Canonical("BOARD"));
}

}  // namespace
}  // namespace kestal
