/*
 * Checks MatchesDosPattern against a table of names and patterns, each with its expected answer:
 * wildcards around dots, empty names, letter case and bytes above ASCII.
 */
#include "host/dos_pattern.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(DosPattern, Table) {
  // Some rows need the matcher to go back to a star. For "abcbcd" and "a*bcd" the star first takes
  // nothing, "bcb" fails at its last letter, and the star must then take "bc". The last row has
  // many stars and no "c" to find, so trying every split would take very long.
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"README", "*.*", true},
      {"FILE.ZIP", "*.*", true},
      {".hidden", "*.*", true},
      {"A.B.C", "*.*", true},
      {"FILE.ZIP", "*", true},
      {"", "*", true},
      {"", "*.*", true},
      {"", "?", false},
      {"FILE.ZIP", "*.ZIP", true},
      {"file.zip", "*.ZIP", true},
      {"FILE.ZIP", "*.zip", true},
      {"FILE.ZIPX", "*.ZIP", false},
      {"FILE.ARJ", "*.ZIP", false},
      {"ARCHIVE.TAR.GZ", "*.GZ", true},
      {"ARCHIVE.TAR.GZ", "*.TAR*", true},
      {"README", "*.", false},  // only "*.*" stands for names without a dot
      {"A", "?", true},
      {"AB", "?", false},
      {"A.Z", "A?Z", true},  // "?" takes a dot too
      {"FILE1.ZIP", "FILE?.ZIP", true},
      {"FILE12.ZIP", "FILE?.ZIP", false},
      {"FILES.BBS", "files.bbs", true},
      {"FILES.BBS", "FILES.BB", false},
      {"FILES.BB", "FILES.BBS", false},
      {"aXbXc", "a*b*c", true},
      {"abcbcd", "a*bcd", true},
      {"abcbce", "a*bcd", false},
      {"mississippi", "m*iss*pi", true},
      {"\x84" "BC", "\x84" "bc", true},
      {"\x84" "BC", "\x94" "BC", false},  // only ASCII letters fold
      {"[X]", "[X]", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace kestal
