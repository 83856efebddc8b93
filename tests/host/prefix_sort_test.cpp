#include "host/prefix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kestal {
namespace {

int Sign(int order) { return (order > 0) - (order < 0); }

// Pairs where a prefix-key comparison can go wrong: NUL bytes that the keys'
// zero padding hides, prefixes of each other, and names that part at or just
// past the eighth and sixteenth byte.
TEST(PrefixSort, ComparisonsAgreeWithPlainByteOrder) {
  const std::string nul(1, '\0');
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""},
      {"", nul},
      {"AB", "AB" + nul},
      {"AB" + nul, "AB" + nul + nul},
      {"FOO-BAR.ZIP", "FOO.ZIP"},
      {"FOO.ZIP", "FOO1.ZIP"},
      {"ZOO.ZIP", "apple.zip"},
      {"PKZIP204", "PKZIP204.ZIP"},
      {"PKZIP204.EXE", "PKZIP204.ZIP"},
      {"ABCDEFGH", "ABCDEFGH" + nul},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP" + nul},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPR"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPA"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP"},
      {"\xE9TE.ZIP", "zoo"},
      {"\x7F", "\x80"},
  };
  for (const auto& [a, b] : pairs) {
    for (const auto& [x, y] : {std::pair(a, b), std::pair(b, a), std::pair(a, a)}) {
      const int want = Sign(x.compare(y));
      const uint64_t kx = PrefixKey(x), ky = PrefixKey(y);
      // Keys that differ decide; equal keys leave it to the bytes past them.
      const int byKeys = kx != ky ? (kx < ky ? -1 : 1) : Sign(CompareFrom(x, y, 8));
      EXPECT_EQ(byKeys, want) << '"' << x << "\" \"" << y << '"';
      EXPECT_EQ(Sign(CompareNames(WordsOf(x), WordsOf(y), [&] { return x; }, [&] { return y; })), want)
          << '"' << x << "\" \"" << y << '"';
    }
  }
}

// The radix sort and the sort of ties together give the byte order, on slots
// of another shape than the sort stage's.
TEST(PrefixSort, SortsNamesIntoByteOrder) {
  struct Slot {
    uint64_t key;
    std::string name;
  };
  std::mt19937 rng(3);
  const std::string alphabet("AB.\0\xE9", 5);
  // Sizes on each side of where insertion, the passes over the low key bytes
  // and the spread by the next byte take over.
  for (size_t n : {0u, 1u, 48u, 49u, 5000u, 16385u, 40000u}) {
    std::vector<Slot> slots;
    std::vector<std::string> want;
    for (size_t i = 0; i < n; ++i) {
      std::string name(rng() % 20, ' ');
      for (char& c : name) c = alphabet[rng() % alphabet.size()];
      slots.push_back({PrefixKey(name), name});
      want.push_back(name);
    }
    std::sort(want.begin(), want.end());
    auto key = [](const Slot& s) { return s.key; };
    PrefixSort(slots.data(), slots.data() + slots.size(), key,
               [](const Slot& a, const Slot& b) { return CompareFrom(a.name, b.name, 8) < 0; });
    std::vector<std::string> got;
    for (const Slot& s : slots) got.push_back(s.name);
    EXPECT_EQ(got, want) << n;
  }
}

}  // namespace
}  // namespace kestal
