#pragma once

// The sort stage and QUICKSRT. Order is plain unsigned byte order, a prefix
// before the longer string (host/prefix_sort.h).
//
// QUICKSRT keeps the name the system has always given its sort unit, but it is
// no quicksort: it is a radix sort on prefix keys (each line's first eight
// bytes as one number), which settles nearly every line without reading it,
// followed by a comparison sort of each run of equal keys.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>

#include "listing/file_area.h"
#include "listing/listing_context.h"

namespace kestal {

// Keeps the views of lines that a slot cannot describe by itself (longer than
// 32,766 bytes); the slot points at the view kept here. It must outlive the
// slots made with it.
class LongLines {
 public:
  const std::string_view* Keep(std::string_view line) { return &views_.emplace_back(line); }

 private:
  std::deque<std::string_view> views_;
};

// One slot of the table QUICKSRT sorts: a line held elsewhere (the listing as
// read), in sixteen bytes, so that a table of a million lines moves little
// memory. Its first eight bytes are kept as a number, so most comparisons
// never touch the line itself, which may lie anywhere in a large buffer. The
// owner may mark a slot; the mark rides along with the line.
class SortSlot {
 public:
  SortSlot(std::string_view line, LongLines& longLines);

  std::string_view text() const {
    const char* at = reinterpret_cast<const char*>(word_ & kPlaceMask);
    const size_t length = static_cast<size_t>((word_ >> kLengthShift) & kLengthMask);
    if (length != kKept) [[likely]] return {at, length};
    return *reinterpret_cast<const std::string_view*>(at);
  }
  // The line's prefix key (PrefixKey).
  uint64_t key() const { return key_; }
  bool marked() const { return (word_ & kMark) != 0; }
  void Mark() { word_ |= kMark; }

  // Plain byte order of the lines; equal lines by where they lie in memory, which
  // for lines of one buffer is their order in the file.
  friend bool SortsBefore(const SortSlot& a, const SortSlot& b);

 private:
  // The word holds where the line lies (user addresses take 48 bits on the
  // processors this runs on), its length, and the mark. A line that does not
  // fit is described by its view in LongLines, with the length kKept.
  static constexpr int kLengthShift = 48;
  static constexpr uint64_t kPlaceMask = (uint64_t{1} << kLengthShift) - 1;
  static constexpr uint64_t kLengthMask = 0x7FFF;
  static constexpr uint64_t kKept = kLengthMask;
  static constexpr uint64_t kMark = uint64_t{1} << 63;

  uint64_t key_;
  uint64_t word_;
};

bool SortsBefore(const SortSlot& a, const SortSlot& b);

// Sorts the table in place by SortsBefore: a radix sort on the prefix keys
// does most of the work, and a comparison sort settles each run of equal keys;
// a large table is sorted by two threads. Equal lines keep their order, so the
// result never depends on the sort's stability: it is exactly what any
// comparison sort by SortsBefore gives. Besides the table it needs a few dozen
// kilobytes of stack, whatever the input.
void QUICKSRT(std::span<SortSlot> table);

// Sorts the entry section of every area's listing below its header block; entry
// lines carry their continuation lines along. Areas passed over are skipped;
// each area is held against other runs while it is sorted (an area that cannot
// be held is passed over from then on).
void SortListings(ListingContext& ctx, AreaTable& areas);

}  // namespace kestal
