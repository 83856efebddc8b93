/*
 * Pins down two judgements on lists of archive members: why a list cannot be repacked, and what
 * the first difference between two listings is. The tests build ArchiveMember values by hand and
 * compare the returned text word for word, where an empty string means nothing was found wrong.
 * NormalMemberPath is tested by itself first, since the expected texts of the other tests show
 * paths in that shortened form in several cases.
 */
#include "convert/member_check.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

// The defaults give files the same size and digest, so two of them differ by path alone unless a
// case passes its own numbers.
ArchiveMember File(std::string path, uint64_t size = 1, uint64_t digest = 7) {
  return {std::move(path), MemberKind::kFile, size, digest, false};
}
ArchiveMember Folder(std::string path) { return {std::move(path), MemberKind::kDirectory, 0, 0, false}; }
ArchiveMember Of(MemberKind kind, std::string path) { return {std::move(path), kind, 0, 0, false}; }

TEST(MemberCheck, PathsAsTheyLandInTheWorkDirectory) {
  EXPECT_EQ(NormalMemberPath("./a//b/./c/"), "a/b/c");
  EXPECT_EQ(NormalMemberPath("./"), "");
  // A leading slash is kept, so an absolute path still shows as one after the shortening.
  EXPECT_EQ(NormalMemberPath("/etc/passwd"), "/etc/passwd");
}

// The dash rule is about the first part of the path: -d/IN.TXT is refused and reported as -d,
// while a/b/-dash passes. A folder may be listed twice, as a and a/, but a second file of the same
// shortened name, or a file named like a folder, is refused.
TEST(MemberCheck, WhatCannotBeRepacked) {
  struct Case {
    std::vector<ArchiveMember> members;
    std::string why;
  } cases[] = {
      {{Folder("./"), Folder("a/"), File("a/.hidden"), File(".top"), File("a/b/-dash")}, ""},
      {{}, "it holds no files"},
      {{Folder("EMPTY/")}, "it holds no files"},
      {{File("../OUT.TXT")}, "it holds a member outside the work directory (../OUT.TXT)"},
      {{File("a/../../OUT.TXT")}, "it holds a member outside the work directory (a/../../OUT.TXT)"},
      {{File("/etc/cron.d/x")}, "it holds a member outside the work directory (/etc/cron.d/x)"},
      {{File("OK.TXT"), Of(MemberKind::kSymlink, "a/b/LINK")}, "it holds a symbolic link (a/b/LINK)"},
      {{File("OK.TXT"), Of(MemberKind::kHardLink, "HARD")}, "it holds a hard link (HARD)"},
      {{File("OK.TXT"), Of(MemberKind::kOther, "dev/zero")}, "it holds a device, pipe or socket (dev/zero)"},
      {{File("-T")}, "it holds a file whose name begins with \"-\" (-T)"},
      {{File("-d/IN.TXT")}, "it holds a file whose name begins with \"-\" (-d)"},
      {{File("README.TXT"), File("./README.TXT")}, "it holds two members named README.TXT"},
      {{Folder("a"), File("a")}, "it holds two members named a"},
      {{Folder("a"), Folder("a/"), File("a/x")}, ""},
      {{{"", MemberKind::kFile, 1, 1, false}}, "it holds a member without a name"},
      {{{"SECRET.TXT", MemberKind::kFile, 1, 1, true}}, "it holds an encrypted file (SECRET.TXT)"},
      {{File("\x1b[2J")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The whole text is compared, so the member's path in brackets is checked along with the
    // reason.
    EXPECT_EQ(WhyNotRepackable(c.members), c.why);
  }
}

TEST(MemberCheck, DifferencesBetweenTwoListings) {
  // This side carries a ./ entry and a ./ prefix which the found lists lack, so the cases pass
  // only if paths are shortened before they are matched.
  const std::vector<ArchiveMember> original = {Folder("./"), File("./BIG.DAT", 248894, 1), File("a/b/C.TXT", 3, 2),
                                               Folder("EMPTY/")};
  struct Case {
    std::vector<ArchiveMember> found;
    // The same lower-case listing appears twice in the table: with false BIG.DAT is missing, with
    // true nothing differs.
    bool ignoreCase;
    std::string difference;
  } cases[] = {
      {{File("BIG.DAT", 248894, 1), Folder("a"), Folder("a/b"), File("a/b/C.TXT", 3, 2), Folder("EMPTY")}, false, ""},
      // Folders named by the files' paths count as there.
      {{File("BIG.DAT", 248894, 1), File("a/b/C.TXT", 3, 2), Folder("EMPTY")}, false, ""},
      {{File("BIG.DAT", 32768, 1), File("a/b/C.TXT", 3, 2), Folder("EMPTY")}, false, "BIG.DAT: 32768 bytes, not 248894"},
      {{File("BIG.DAT", 248894, 9), File("a/b/C.TXT", 3, 2), Folder("EMPTY")}, false, "BIG.DAT is not the same"},
      {{File("BIG.DAT", 248894, 1), Folder("EMPTY")}, false, "a/b/C.TXT is missing"},
      {{File("BIG.DAT", 248894, 1), File("a/b/C.TXT", 3, 2)}, false, "folder EMPTY is missing"},
      {{File("BIG.DAT", 248894, 1), File("a/b/C.TXT", 3, 2), Folder("EMPTY"), File("EXTRA")}, false,
       "EXTRA is one too many"},
      {{File("big.dat", 248894, 1), File("A/B/c.txt", 3, 2), Folder("empty")}, false, "BIG.DAT is missing"},
      {{File("big.dat", 248894, 1), File("A/B/c.txt", 3, 2), Folder("empty")}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difference);
    EXPECT_EQ(MemberDifference(original, c.found, c.ignoreCase), c.difference);
  }
  // Two names that differ only in case stay two files.
  EXPECT_EQ(MemberDifference({File("A.TXT"), File("a.txt")}, {File("a.txt")}, true), "A.TXT is missing");
}

}  // namespace
}  // namespace kestal
