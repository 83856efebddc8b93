#pragma once

// The per-area check: entries against the directory, the missing listing, dead
// entries, then the unlisted files.

#include <vector>

#include "listing/description_source.h"
#include "listing/directory_scan.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

enum class MissingListingAnswer { kCreate, kAbort };
enum class DeadEntryAnswer { kRemove, kKeep };

enum class AreaCheck {
  kChecked,      // entries and unlisted files done
  kNoListing,    // the listing is missing and was not created: nothing to check
  kUnreachable,  // the listing or the directory could not be read (reported)
};

// Steps from the area's first heading to its unlisted files. The end step
// (conversion, write-back) is the caller's; an unreachable area gets none. Only
// a checked area leaves anything in the table. `source`, when given, is where
// the unlisted files' descriptions come from (see OfferUnlistedFile).
AreaCheck CheckArea(ListingContext& ctx, FileArea& area, ListingTable& table, DescriptionSource* source);

// The entries against the directory list, in the listing's order. Returns what
// DirectoryList::FindAll gave for each entry checked (the table's entries then).
std::vector<uint32_t> CheckEntries(ListingContext& ctx, const FileArea& area, ListingTable& table,
                                   DirectoryList& dir);

// The heading of the area's check, shown again after each of its questions
// and offers.
std::string CheckingHeading(const FileArea& area);

// Q ends the run through the exit screen and does not return.
// `reason`, when given, says why the area's directory cannot be reached; it is
// shown with the question.
MissingListingAnswer AskMissingListing(ListingContext& ctx, const FileArea& area, const std::string& reason = {});
DeadEntryAnswer AskDeadEntry(ListingContext& ctx, const FileArea& area, std::string_view name);

}  // namespace kestal
