#include "host/member_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  ASSERT_EQ(symlink("/etc", board.Host("TOP/b/LINK").c_str()), 0);
  ASSERT_EQ(mkfifo(board.Host("TOP/PIPE").c_str(), 0600), 0);
  TreeListing tree = ReadTreeMembers(board.Host("TOP"));
  ASSERT_TRUE(tree.ok) << tree.error;
  std::vector<std::pair<std::string, MemberKind>> seen;
  for (const ArchiveMember& m : tree.members) seen.emplace_back(m.path, m.kind);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, MemberKind>>{{"PIPE", MemberKind::kOther},
                                                                   {"a.txt", MemberKind::kFile},
                                                                   {"b", MemberKind::kDirectory},
                                                                   {"b/LINK", MemberKind::kSymlink},
                                                                   {"b/deep", MemberKind::kDirectory},
                                                                   {"b/deep/FILE.TXT", MemberKind::kFile}}));
  EXPECT_EQ(tree.members[5].size, 4u);
  MemberDigest deep;
  deep.Add("deep");
  EXPECT_EQ(tree.members[5].digest, deep.Value());
}

}  // namespace
}  // namespace kestal
