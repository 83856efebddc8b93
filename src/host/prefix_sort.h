#pragma once

// The byte order of names and lines, and the sort that puts many of them in
// it. Order is plain unsigned byte order, a prefix before the longer string.
//
// Each name is known by its prefix key: its first eight bytes as one number.
// Where two keys differ, the names compare as their keys do, so most
// comparisons never read the names, which may lie anywhere in a large buffer.
// Sorting is done in two steps: a radix sort on the keys, which reads only the
// keys, then a comparison sort of each run of equal keys. The host's directory
// lists, the check's look-up of a listing's names and the sort stage's table
// of lines are all ordered here.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kestal {

// The eight bytes of `name` from `from` on, the first one highest, bytes past
// its end as zero.
inline uint64_t PrefixKey(std::string_view name, size_t from = 0) {
  if (name.size() <= from) return 0;
  uint64_t bytes = 0;
  if (name.size() - from >= 8) {
    std::memcpy(&bytes, name.data() + from, 8);  // one load
  } else {
    std::memcpy(&bytes, name.data() + from, name.size() - from);
  }
  return std::endian::native == std::endian::little ? __builtin_bswap64(bytes) : bytes;
}

// <0, 0 or >0 as `a` and `b` compare in byte order, given that their first
// `agreed` bytes are the same as far as both reach (their prefix keys from 0 to
// `agreed` are equal).
inline int CompareFrom(std::string_view a, std::string_view b, size_t agreed) {
  const size_t common = std::min(a.size(), b.size());
  const size_t from = std::min(agreed, common);
  if (common > from) {
    if (int order = std::memcmp(a.data() + from, b.data() + from, common - from); order != 0) return order;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A name's first sixteen bytes as two prefix keys, and its length: two names
// of up to sixteen bytes (most file names) compare by these alone, so that two
// lists of names can be walked beside each other without reading either.
struct NameWords {
  uint64_t prefix;
  uint64_t second;
  uint32_t length;
};

inline NameWords WordsOf(std::string_view name) {
  return {PrefixKey(name), PrefixKey(name, 8), static_cast<uint32_t>(name.size())};
}

// <0, 0 or >0 as two names compare; `a` and `b` give the names, asked for only
// when their words cannot tell.
template <typename NameA, typename NameB>
int CompareNames(const NameWords& x, const NameWords& y, NameA a, NameB b) {
  if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
  if (x.second != y.second) return x.second < y.second ? -1 : 1;
  if (x.length <= 16 && y.length <= 16) return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
  return CompareFrom(a(), b(), 16);
}

namespace prefix_sort {

template <typename Slot, typename Before>
void InsertionSort(Slot* first, Slot* last, Before before) {
  for (Slot* i = first + 1; i < last; ++i) {
    Slot moving = std::move(*i);
    Slot* j = i;
    for (; j > first && before(moving, *(j - 1)); --j) *j = std::move(*(j - 1));
    *j = std::move(moving);
  }
}

// Ranges of at most this many slots are finished by insertion; up to the next
// limit (a range small enough for the cache) by passes over their low key
// bytes; larger ones are spread by the next key byte.
constexpr size_t kInsertionSortUpTo = 48;
constexpr size_t kLowBytesUpTo = 1 << 14;

}  // namespace prefix_sort

// Moves every slot of the range into the bucket of its `digit`, the buckets in
// digit order with the sizes `counts`. Each round walks the unfilled part of
// every bucket and swaps each slot there to the fill position of its own
// bucket; the slot that comes back is looked at in a later round. The swaps of
// one walk do not wait on each other, so a large table is moved at the speed of
// memory rather than one cache miss after another.
template <typename Slot, typename Digit>
void SpreadIntoBuckets(Slot* first, const size_t (&counts)[256], Digit digit) {
  size_t end[256];
  size_t fill[256];
  unsigned char open[256];
  int openCount = 0;
  size_t at = 0;
  for (int b = 0; b < 256; ++b) {
    fill[b] = at;
    at += counts[b];
    end[b] = at;
    if (counts[b] != 0) open[openCount++] = static_cast<unsigned char>(b);
  }
  using std::swap;
  while (openCount > 1) {
    for (int k = 0; k < openCount; ++k) {
      const unsigned b = open[k];
      size_t i = fill[b];
      // A slot swapped in from another bucket's region cannot land among the
      // next four places of this one, so their digits stay valid.
      for (; i + 4 <= end[b]; i += 4) {
        const unsigned d0 = digit(first[i]);
        const unsigned d1 = digit(first[i + 1]);
        const unsigned d2 = digit(first[i + 2]);
        const unsigned d3 = digit(first[i + 3]);
        swap(first[i], first[fill[d0]++]);
        swap(first[i + 1], first[fill[d1]++]);
        swap(first[i + 2], first[fill[d2]++]);
        swap(first[i + 3], first[fill[d3]++]);
      }
      for (; i < end[b]; ++i) swap(first[i], first[fill[digit(first[i])]++]);
    }
    int stillOpen = 0;
    for (int k = 0; k < openCount; ++k) {
      if (fill[open[k]] < end[open[k]]) open[stillOpen++] = open[k];
    }
    openCount = stillOpen;
  }
}

namespace prefix_sort {

// Orders [first, last), whose keys agree in their first `depth` bytes, by a
// pass for each key byte from the last to the one after `depth` (passing over
// bytes that are the same in every key), each moving every slot to its place
// in `scratch` and back: a stable least-significant-byte radix sort. The range
// is small, so the passes stay in the cache.
template <typename Slot, typename Key>
void SortByLowBytes(Slot* first, Slot* last, Key key, int depth, Slot* scratch) {
  const size_t n = static_cast<size_t>(last - first);
  uint32_t counts[8][256];
  for (int d = depth; d < 8; ++d) std::fill(std::begin(counts[d]), std::end(counts[d]), 0u);
  for (Slot* p = first; p < last; ++p) {
    const uint64_t k = key(*p);
    for (int d = depth; d < 8; ++d) ++counts[d][(k >> (56 - 8 * d)) & 0xFF];
  }
  const uint64_t firstKey = key(*first);
  Slot* from = first;
  Slot* to = scratch;
  for (int d = 7; d >= depth; --d) {
    const int shift = 56 - 8 * d;
    uint32_t (&table)[256] = counts[d];
    if (table[(firstKey >> shift) & 0xFF] == n) continue;
    uint32_t position = 0;
    for (uint32_t& count : table) {
      const uint32_t here = count;
      count = position;
      position += here;
    }
    for (Slot* p = from; p < from + n; ++p) to[table[(key(*p) >> shift) & 0xFF]++] = *p;
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

// SortByPrefix with `scratch`, room for kLowBytesUpTo slots (or for the whole
// range, where that is less).
template <typename Slot, typename Key>
void SortByPrefixThrough(Slot* first, Slot* last, Key key, int depth, Slot* scratch) {
  for (;;) {
    const size_t n = static_cast<size_t>(last - first);
    if (n < 2 || depth == 8) return;
    if (n <= kInsertionSortUpTo) {
      InsertionSort(first, last, [&key](const Slot& a, const Slot& b) { return key(a) < key(b); });
      return;
    }
    if (n <= kLowBytesUpTo) {
      SortByLowBytes(first, last, key, depth, scratch);
      return;
    }
    const int shift = 56 - 8 * depth;
    auto digit = [shift, &key](const Slot& slot) { return static_cast<unsigned>(key(slot) >> shift) & 0xFF; };
    size_t counts[256] = {};
    for (Slot* p = first; p < last; ++p) ++counts[digit(*p)];
    if (counts[digit(*first)] == n) {
      ++depth;  // every slot has the same byte here
      continue;
    }
    SpreadIntoBuckets(first, counts, digit);

    int largest = 0;
    for (int b = 1; b < 256; ++b) {
      if (counts[b] > counts[largest]) largest = b;
    }
    Slot* bucket = first;
    Slot* largestBegin = first;
    for (int b = 0; b < 256; ++b) {
      if (b == largest) {
        largestBegin = bucket;
      } else if (counts[b] > 1) {
        SortByPrefixThrough(bucket, bucket + counts[b], key, depth + 1, scratch);
      }
      bucket += counts[b];
    }
    first = largestBegin;
    last = largestBegin + counts[largest];
    ++depth;
  }
}

}  // namespace prefix_sort

// Orders [first, last) by prefix key (`key(slot)`), where the keys agree in
// their first `depth` bytes; the order of slots with equal keys is left as it
// falls. A large range is spread in place by its next key byte, a
// most-significant-byte radix sort, until its buckets are small enough for the
// cache; each of those is finished by passes over its low key bytes through a
// scratch table of its size (so the memory used beyond the range stays small
// whatever its size), and a bucket of a few dozen slots by insertion. The
// largest bucket is carried on in the same frame and the others recurse; depth
// stops at 8, so the stack stays small whatever the input.
template <typename Slot, typename Key>
void SortByPrefix(Slot* first, Slot* last, Key key, int depth = 0) {
  const size_t n = static_cast<size_t>(last - first);
  if (n <= prefix_sort::kInsertionSortUpTo) {
    prefix_sort::SortByPrefixThrough(first, last, key, depth, static_cast<Slot*>(nullptr));  // no scratch needed
    return;
  }
  // Copies of slots, so that no slot type needs a default.
  std::vector<Slot> scratch(first, first + std::min(n, prefix_sort::kLowBytesUpTo));
  prefix_sort::SortByPrefixThrough(first, last, key, depth, scratch.data());
}

// The buckets of one spread by the first key byte in which the keys of a range
// differ: bucket b is [begins[b], begins[b + 1]), and its keys agree in their
// first depth + 1 bytes. With `same`, every key is the same and nothing moved.
struct PrefixBuckets {
  bool same = false;
  int depth = 0;
  size_t begins[257] = {};
};

// Spreads [first, last) once by the first key byte in which the keys differ:
// the buckets can then be sorted independently, by SortByPrefix from depth + 1
// and SortPrefixTies (equal keys always share a bucket).
template <typename Slot, typename Key>
PrefixBuckets SpreadByFirstDifference(Slot* first, Slot* last, Key key) {
  PrefixBuckets buckets;
  const size_t n = static_cast<size_t>(last - first);
  size_t counts[256];
  for (;; ++buckets.depth) {
    if (buckets.depth == 8 || n < 2) {
      buckets.same = true;
      return buckets;
    }
    const int shift = 56 - 8 * buckets.depth;
    std::fill(std::begin(counts), std::end(counts), size_t{0});
    for (Slot* p = first; p < last; ++p) ++counts[(key(*p) >> shift) & 0xFF];
    if (counts[(key(*first) >> shift) & 0xFF] != n) break;
  }
  const int shift = 56 - 8 * buckets.depth;
  SpreadIntoBuckets(first, counts, [shift, &key](const Slot& slot) { return static_cast<unsigned>(key(slot) >> shift) & 0xFF; });
  for (int b = 0; b < 256; ++b) buckets.begins[b + 1] = buckets.begins[b] + counts[b];
  return buckets;
}

// Sorts each run of equal keys of the key-sorted range by `before`, a full
// comparison of the names. The names compared may lie anywhere in memory:
// `ask(slot)` is called for each slot of a run a little before it is compared
// (to prefetch its name).
template <typename Slot, typename Key, typename Before, typename Ask>
void SortPrefixTies(Slot* first, Slot* last, Key key, Before before, Ask ask) {
  constexpr size_t kAhead = 32;
  const size_t n = static_cast<size_t>(last - first);
  size_t asked = 0;
  for (size_t i = 0; i < n;) {
    for (const size_t horizon = std::min(n, i + kAhead); asked < horizon; ++asked) {
      const uint64_t here = key(first[asked]);
      if ((asked + 1 < n && key(first[asked + 1]) == here) || (asked > 0 && key(first[asked - 1]) == here)) {
        ask(first[asked]);
      }
    }
    size_t end = i + 1;
    while (end < n && key(first[end]) == key(first[i])) ++end;
    if (end - i <= prefix_sort::kInsertionSortUpTo) {
      prefix_sort::InsertionSort(first + i, first + end, before);
    } else {
      std::sort(first + i, first + end, before);
    }
    i = end;
  }
}

// Asks for nothing: for slots whose names lie close at hand.
struct AskNothing {
  template <typename Slot>
  void operator()(const Slot&) const {}
};

// Both steps: sorts [first, last) by `before`, a full comparison of the names
// that agrees with the order of their keys.
template <typename Slot, typename Key, typename Before, typename Ask = AskNothing>
void PrefixSort(Slot* first, Slot* last, Key key, Before before, Ask ask = {}) {
  SortByPrefix(first, last, key);
  SortPrefixTies(first, last, key, before, ask);
}

}  // namespace kestal
