/*
 * Checks that reading a directory tree yields a flat, ordered list of members with relative paths,
 * kinds, sizes and content digests. Small trees are built on a temporary board and read by their
 * host path. One test covers links and special files, the other a tree wider than the process's
 * descriptor limit.
 */
#include "host/member_tree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_board.h"

namespace kestal {
namespace {

TEST(MemberTree, TreeOnDiskIsListedLikeAnArchiveWithoutFollowingLinks) {
  testing::TempBoard board;
  board.Write("TOP/b/deep/FILE.TXT", "deep");
  board.Write("TOP/a.txt", "a");
  // Were this link followed, entries from /etc would appear below b/LINK.
  ASSERT_EQ(symlink("/etc", board.Host("TOP/b/LINK").c_str()), 0);
  ASSERT_EQ(mkfifo(board.Host("TOP/PIPE").c_str(), 0600), 0);
  TreeListing tree = ReadTreeMembers(board.Host("TOP"));
  ASSERT_TRUE(tree.ok) << tree.error;
  std::vector<std::pair<std::string, MemberKind>> seen;
  for (const ArchiveMember& m : tree.members) seen.emplace_back(m.path, m.kind);
  // Names sort by byte, so capitals come before small letters (PIPE before a.txt, b/LINK before
  // b/deep), and a directory comes before what it holds.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, MemberKind>>{{"PIPE", MemberKind::kOther},
                                                                   {"a.txt", MemberKind::kFile},
                                                                   {"b", MemberKind::kDirectory},
                                                                   {"b/LINK", MemberKind::kSymlink},
                                                                   {"b/deep", MemberKind::kDirectory},
                                                                   {"b/deep/FILE.TXT", MemberKind::kFile}}));
  // Index 5 is b/deep/FILE.TXT, whose content "deep" is four bytes long.
  EXPECT_EQ(tree.members[5].size, 4u);
  MemberDigest deep;
  deep.Add("deep");
  EXPECT_EQ(tree.members[5].digest, deep.Value());
}

// A directory of more subdirectories than the process may hold descriptors
// is read whole: they are opened one at a time.
TEST(MemberTree, ManySubdirectoriesNeedNoMoreDescriptorsThanLevels) {
  testing::TempBoard board;
  constexpr int kSubdirectories = 300;
  for (int i = 0; i < kSubdirectories; ++i) board.Write("TOP/D" + std::to_string(i) + "/F", "f");
  board.Write("TOP/D7/deeper/G", "g");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The soft limit may not exceed the hard one, hence the minimum. At 256 it is below the 300
  // subdirectories, so holding them all open would fail.
  lowered.rlim_cur = std::min<rlim_t>(256, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  TreeListing tree = ReadTreeMembers(board.Host("TOP"));
  // Restored before the assertion, which returns from the test on failure and would leave the
  // limit lowered for later tests.
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(tree.ok) << tree.error;
  // 300 directories and their 300 F files, plus D7/deeper and its G, make 602.
  EXPECT_EQ(tree.members.size(), 2u * kSubdirectories + 2);
}

}  // namespace
}  // namespace kestal
