#pragma once

// Byte order of many names in two steps: a radix sort on an 8-byte key made of
// each name's first bytes, which settles nearly every comparison of short
// names without reading them, then a comparison sort of each run of equal
// keys. Large areas are listed and checked on every run, so this is worth
// having.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kestal {

// The first eight bytes of `name`, big-endian, padded with zero bytes: where
// two keys differ, the names compare as their keys do. Equal keys say nothing
// (a name of eight bytes or more, or one holding NUL bytes, goes on further).
inline uint64_t PrefixKey(std::string_view name) {
  if (name.size() >= 8) {
    uint64_t word;
    std::memcpy(&word, name.data(), 8);
    return __builtin_bswap64(word);  // the first byte the highest
  }
  uint64_t key = 0;
  for (size_t i = 0; i < name.size(); ++i) key |= uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  return key;
}

// Sorts `keys` (of a type with a uint64_t member `prefix`) by prefix, keeping
// the order of equal ones: least significant byte first, passing over the byte
// positions that are the same in every key.
template <typename Key>
void SortByPrefix(std::vector<Key>& keys) {
  const size_t n = keys.size();
  if (n < 64) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.prefix < b.prefix; });
    return;
  }
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& table : counts) table.fill(0);
  for (const Key& key : keys) {
    for (int digit = 0; digit < 8; ++digit) ++counts[digit][(key.prefix >> (8 * digit)) & 0xff];
  }
  std::vector<Key> scratch(n);
  for (int digit = 0; digit < 8; ++digit) {
    auto& table = counts[digit];
    if (table[(keys[0].prefix >> (8 * digit)) & 0xff] == n) continue;
    uint32_t position = 0;
    for (uint32_t& count : table) {
      const uint32_t here = count;
      count = position;
      position += here;
    }
    for (const Key& key : keys) scratch[table[(key.prefix >> (8 * digit)) & 0xff]++] = key;
    keys.swap(scratch);
  }
}

// Sorts each run of equal prefixes of prefix-sorted `keys` by `before`.
template <typename Key, typename Before>
void SortPrefixTies(std::vector<Key>& keys, Before before) {
  const size_t n = keys.size();
  for (size_t start = 0; start < n;) {
    size_t end = start + 1;
    while (end < n && keys[end].prefix == keys[start].prefix) ++end;
    if (end - start > 1) {
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(start), keys.begin() + static_cast<std::ptrdiff_t>(end),
                before);
    }
    start = end;
  }
}

}  // namespace kestal
