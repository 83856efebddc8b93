#pragma once

// Reading and rewriting an area's listing. A rewrite goes through the work file
// KSTS.TMP: written in full, flushed, then renamed over FILES.BBS in one atomic
// step, so that FILES.BBS is at every instant the complete old or new listing.

#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

// Reads the header block and corrects area.headerLines: lowered to the lines the
// listing has, and by one for every header line whose first 12 characters
// (trailing blanks removed) name a file in the current directory.
void CountHeaderLines(ListingContext& ctx, FileArea& area);

// Clears the table and fills it with the header block and every entry line of
// the listing. False when the listing cannot be read (reported with Warn).
bool ReadListing(ListingContext& ctx, const FileArea& area, ListingTable& table);

// When the table is modified: header block, then every entry not removed,
// through the work file. False when the write failed (reported; the old listing
// stays as it was).
bool WriteBackListing(ListingContext& ctx, const FileArea& area, const ListingTable& table);

// Renames KSTS.TMP of the area over its FILES.BBS.
IoResult ReplaceListing(ListingContext& ctx, const FileArea& area);

// Creates the missing listing with area.headerLines header lines typed by the
// operator. A listing that cannot be created ends the run through abortRun.
void CreateListing(ListingContext& ctx, FileArea& area);

}  // namespace kestal
