/*
 * Checks the DOS-style file search and the check of new file names. FindFirstEntry starts a search
 * and FindNextEntry carries it on; DosServices keeps the place between calls, so their order
 * matters, and each name comes back in the caller's buffer, whose length stays as it was. The
 * fixture fills C:\AREA with four ordinary files, a hidden file and a subdirectory.
 */
#include "host/dos_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;

class DosServicesTest : public ::testing::Test {
 protected:
  DosServicesTest() {
    for (const char* name : {"B", "A.ZIP", "LONGNAME.TXT", "c.zip"}) board_.Write(std::string("AREA/") + name, "x");
    board_.Write("AREA/.hidden", "x");
    board_.MakeDir("AREA/SUBDIR");
    fs_ = MakeHostFileSystem(board_.env());
    dos_ = std::make_unique<DosServices>(*fs_);
  }

  TempBoard board_;
  // Declared before dos_, which is built on it: members are destroyed in reverse order, so the
  // file system outlives the services.
  std::unique_ptr<FileSystem> fs_;
  std::unique_ptr<DosServices> dos_;
};

TEST_F(DosServicesTest, SearchDeliversOrdinaryFilesInByteOrderThroughTheBuffer) {
  // The # signs make visible which bytes a call leaves alone and which it blanks.
  std::string buffer = "#############";
  ASSERT_EQ(dos_->FindFirstEntry("C:\\AREA\\*.*", 0, buffer), 0);
  EXPECT_EQ(buffer, "A.ZIP########");  // the first name leaves the rest alone
  ASSERT_EQ(dos_->FindNextEntry(buffer), 0);
  EXPECT_EQ(buffer, "B            ");  // later names come into a blanked buffer
  ASSERT_EQ(dos_->FindNextEntry(buffer), 0);
  EXPECT_EQ(buffer, "LONGNAME.TXT ");
  ASSERT_EQ(dos_->FindNextEntry(buffer), 0);
  EXPECT_EQ(buffer, "c.zip        ");
  // 18 means no more files. The buffer is blanked then too, and asking again gives 18 again.
  EXPECT_EQ(dos_->FindNextEntry(buffer), 18);
  EXPECT_EQ(buffer, "             ");
  EXPECT_EQ(dos_->FindNextEntry(buffer), 18);
}

TEST_F(DosServicesTest, ShortBuffersAreNeverWrittenPast) {
  std::string tiny = "...";
  // The first call cuts "A.ZIP" to the three bytes there are and still answers 0.
  ASSERT_EQ(dos_->FindFirstEntry("C:\\AREA\\*.*", 0, tiny), 0);
  EXPECT_EQ(tiny, "A.Z");
  std::string eleven(11, ' ');
  // A later call wants at least 12 bytes: 11 gives -1 even for "B", which fits, while 12 gives 0
  // below. The search moves on despite the -1, so the next call delivers LONGNAME.TXT and not "B"
  // again.
  ASSERT_EQ(dos_->FindNextEntry(eleven), -1);  // "B" found, but the buffer is short
  EXPECT_EQ(eleven, "B          ");
  ASSERT_EQ(dos_->FindNextEntry(eleven), -1);
  EXPECT_EQ(eleven, "LONGNAME.TX");
  std::string twelve(12, ' ');
  EXPECT_EQ(dos_->FindNextEntry(twelve), 0);
  EXPECT_EQ(twelve, "c.zip       ");
}

TEST_F(DosServicesTest, PatternsAttributesAndErrors) {
  std::string buffer(13, ' ');
  auto first = [&](const std::string& pattern, int16_t attribute = 0) {
    buffer.assign(13, ' ');
    return dos_->FindFirstEntry(pattern, attribute, buffer);
  };
  EXPECT_EQ(first("C:\\AREA\\*.ZIP"), 0);
  EXPECT_EQ(buffer, "A.ZIP        ");
  EXPECT_EQ(dos_->FindNextEntry(buffer), 0);
  EXPECT_EQ(buffer, "c.zip        ");
  EXPECT_EQ(dos_->FindNextEntry(buffer), 18);

  EXPECT_EQ(first("c:/area/longname.txt"), 0);  // one name, found ignoring case
  EXPECT_EQ(buffer, "LONGNAME.TXT ");
  // With wildcards, finding nothing gives 18; a plain name that is not an ordinary visible file
  // gives 2; a missing directory or an unmapped drive gives 3.
  EXPECT_EQ(first("C:\\AREA\\*.ARJ"), 18);
  EXPECT_EQ(first("C:\\AREA\\NONE.ZIP"), 2);
  EXPECT_EQ(first("C:\\AREA\\SUBDIR"), 2);
  EXPECT_EQ(first("C:\\AREA\\.hidden"), 2);
  EXPECT_EQ(first("C:\\NOPE\\*.*"), 3);
  EXPECT_EQ(first("D:\\AREA\\*.*"), 3);
  EXPECT_EQ(first("C:\\AREA\\*.*", 0x10), 18);
  EXPECT_EQ(first(""), -1);
  std::string empty;
  EXPECT_EQ(dos_->FindFirstEntry("C:\\AREA\\*.*", 0, empty), -1);
}

TEST_F(DosServicesTest, NewSearchAbandonsThePreviousOne) {
  std::string buffer(13, ' ');
  ASSERT_EQ(dos_->FindFirstEntry("C:\\AREA\\*.*", 0, buffer), 0);
  ASSERT_EQ(dos_->FindFirstEntry("C:\\AREA\\*.TXT", 0, buffer), 0);
  EXPECT_EQ(buffer, "LONGNAME.TXT ");
  // The second search had one match. A 0 here would mean that names of the first search were still
  // being delivered.
  EXPECT_EQ(dos_->FindNextEntry(buffer), 18);
}

TEST_F(DosServicesTest, PatternWithoutDirectoryUsesTheCurrentOne) {
  std::string start = fs_->CurrentDirectory();
  ASSERT_TRUE(fs_->ChangeDirectory("C:\\AREA"));
  std::string buffer(13, ' ');
  EXPECT_EQ(dos_->FindFirstEntry("*.txt", 0, buffer), 0);
  EXPECT_EQ(buffer, "LONGNAME.TXT ");
  ASSERT_TRUE(fs_->ChangeDirectory(start));
}

TEST(DosServicesNewFileNameCode, EmptyNameOrTheFirstForbiddenCharacter) {
  struct Case {
    const char* name;
    // The code of the first forbidden character, 0 if there is none, -1 for an empty name: "X,Y"
    // gives 44, the comma. Colon and backslash are allowed, so a full path passes.
    int16_t answer;
  } cases[] = {
      {"", -1},
      {"A B", 32},
      {"X,Y", 44},
      {"A[1].ZIP", 91},
      {"FILE*.ZIP", 42},
      {"A|B*C", 124},  // the first forbidden character counts
      {"============", 61},
      {"C:\\AREA\\A.ZIP", 0},
      {"NEW.ZIP", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NewFileNameCode(c.name), c.answer) << c.name;
}

}  // namespace
}  // namespace kestal
