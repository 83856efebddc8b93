/*
 * Checks how the list of directories is built from the environment and how files are then found
 * along it. The first tests set one variable and compare the resulting list. The others look up
 * files on a temporary board through the host file system, from a working directory of their own,
 * because that directory is searched as well.
 */
#include "app/search_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;

Environment EnvWith(const std::string& name, const std::string& value) {
  Environment env;
  env.Set(name, value);
  return env;
}

TEST(SearchPath, DosPathRules) {
  SearchPath path = BuildSearchPath(EnvWith("KESTAL_PATH", "C:\\DOS;C:\\BBS\\;;UTIL;D:\\UTIL"));
  EXPECT_EQ(path.directories, (std::vector<std::string>{"C:\\DOS", "C:\\BBS", "D:\\UTIL"}));
  path.Append("C:\\BOARD");
  EXPECT_EQ(path.directories.back(), "C:\\BOARD");
}

TEST(SearchPath, HostPath) {
  SearchPath host = BuildSearchPath(EnvWith("PATH", "/usr/bin/:/bin::/opt/x"));
  EXPECT_EQ(host.directories, (std::vector<std::string>{"/usr/bin", "/bin", "/opt/x"}));
}

// A DOS program held 25 directories; every one given is kept, and the board
// directory still comes after them.
TEST(SearchPath, HoldsEveryDirectory) {
  std::string many;
  std::vector<std::string> want;
  for (int i = 0; i < 30; ++i) {
    many += "C:\\D" + std::to_string(i) + ";";
    want.push_back("C:\\D" + std::to_string(i));
  }
  SearchPath full = BuildSearchPath(EnvWith("KESTAL_PATH", many));
  EXPECT_EQ(full.directories, want);
  full.Append("C:\\BOARD");
  EXPECT_EQ(full.directories.back(), "C:\\BOARD");
}

class SearchPathFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    board.MakeDir("CWD");
    ASSERT_EQ(chdir(board.Host("CWD").c_str()), 0);
    fs = MakeHostFileSystem(board.env());
    path.directories = {"C:\\ONE", "C:\\TWO", "C:\\THREE"};
  }
  // The working directory belongs to the whole process, so the test must not stay in the board's
  // directory.
  void TearDown() override { (void)chdir("/"); }
  TempBoard board;
  std::unique_ptr<FileSystem> fs;
  SearchPath path;
};

TEST_F(SearchPathFiles, ControlFileFirstMatchSupportFileLastMatch) {
  board.Write("TWO/KESTAL.CTL", "x");
  board.Write("THREE/KESTAL.CTL", "x");
  board.Write("ONE/KESTAL.FDS", "x");
  board.Write("TWO/KESTAL.FDS", "x");
  // Two directories hold each file: the control file is taken from the first of them, the support
  // file from the last.
  EXPECT_EQ(FindControlFile(*fs, path, "KESTAL.CTL"), "C:\\TWO\\KESTAL.CTL");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.FDS"), "C:\\TWO\\KESTAL.FDS");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.CNV"), std::nullopt);

  board.Write("CWD/KESTAL.CTL", "x");
  board.Write("CWD/kestal.fds", "x");
  // The current directory comes before the whole path for both kinds, and a lower-case name on the
  // disk matches.
  EXPECT_EQ(FindControlFile(*fs, path, "KESTAL.CTL"), "KESTAL.CTL");
  EXPECT_EQ(FindSupportFile(*fs, path, "KESTAL.FDS"), "KESTAL.FDS");
}

TEST_F(SearchPathFiles, WhyAControlFileThatIsThereCannotBeUsed) {
  EXPECT_EQ(WhyNoControlFile(*fs, path, "NOPE.CTL"), "");  // nothing at all under the name
  board.MakeDir("TWO/DIR.CTL");
  EXPECT_EQ(WhyNoControlFile(*fs, path, "DIR.CTL"), "The control file C:\\TWO\\DIR.CTL is a directory");
  // A link to nothing is an entry that cannot be opened, so it gets a reason where a missing name
  // gets none.
  ASSERT_EQ(symlink("nowhere", board.Host("CWD/LINK.CTL").c_str()), 0);
  EXPECT_EQ(WhyNoControlFile(*fs, path, "LINK.CTL"), "Cannot open LINK.CTL: No such file or directory");
}

}  // namespace
}  // namespace kestal
