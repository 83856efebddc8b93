#pragma once

// The sort stage and QUICKSRT. Order is plain unsigned byte order, a prefix
// before the longer string.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "listing/file_area.h"
#include "listing/listing_context.h"

namespace kestal {

// One slot of the table QUICKSRT sorts: a line held elsewhere (the listing as
// read), seen through a view. Its first eight bytes are kept as a number, so most
// comparisons never touch the line itself, which may lie anywhere in a large
// buffer. The owner may mark a slot; the mark rides along with the line.
class SortSlot {
 public:
  explicit SortSlot(std::string_view line);

  std::string_view text() const { return {text_, length()}; }
  size_t length() const { return lengthAndMark_ & ~kMark; }
  // The line's first eight bytes, the first one highest, bytes past its end as
  // zero: keys compare as the lines' first eight bytes do.
  uint64_t key() const { return key_; }
  bool marked() const { return (lengthAndMark_ & kMark) != 0; }
  void Mark() { lengthAndMark_ |= kMark; }

  // Plain byte order of the lines; equal lines by where they lie in memory, which
  // for lines of one buffer is their order in the file.
  friend bool SortsBefore(const SortSlot& a, const SortSlot& b);

 private:
  static constexpr size_t kMark = size_t{1} << (sizeof(size_t) * 8 - 1);

  uint64_t key_;
  const char* text_;
  size_t lengthAndMark_;
};

bool SortsBefore(const SortSlot& a, const SortSlot& b);

// Sorts the table in place by SortsBefore. Equal lines keep their order, so the
// result never depends on the sort's stability: it is exactly what any
// comparison sort by SortsBefore gives. A radix sort on the keys does most of
// the work, and a comparison sort settles each run of equal keys. Besides the
// table it needs a few dozen kilobytes of stack, whatever the input.
void QUICKSRT(std::span<SortSlot> table);

// Sorts the entry section of every area's listing below its header block; entry
// lines carry their continuation lines along. Areas passed over are skipped;
// each area is held against other runs while it is sorted (an area that cannot
// be held is passed over from then on).
void SortListings(ListingContext& ctx, AreaTable& areas);

}  // namespace kestal
