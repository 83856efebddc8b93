#pragma once

// The sort stage and QUICKSRT. Order is plain unsigned byte order, a prefix
// before the longer string.

#include <string>
#include <vector>

#include "listing/file_area.h"
#include "listing/listing_context.h"

namespace kestal {

// Sorts slots 1..n of `table` (table[0..n-1] here) in place: an iterative
// quicksort with an explicit stack that always defers the larger part. n below 2
// leaves the table untouched.
void QUICKSRT(int n, std::vector<std::string>& table);

// Sorts the entry section of every area's listing below its header block; entry
// lines carry their continuation lines along. Areas passed over are skipped.
void SortListings(ListingContext& ctx, const AreaTable& areas);

}  // namespace kestal
