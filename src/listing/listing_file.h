#pragma once

// Reading and rewriting an area's listing. A rewrite goes through the work file
// KSTS.TMP, the one file it writes: written under that name in full (what a
// run killed meanwhile leaves), flushed, then renamed over FILES.BBS in one
// atomic step, so that FILES.BBS is at every instant the complete old or new
// listing.
// A FILES.BBS that is a symbolic link is rewritten where it points: the work
// file lies beside the link's target and replaces it, and the link stays.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

// The listing as read once (the check reads a large listing only once); the
// caller has run the abort check after reading.
//
// CountHeaderLines reads the header block and corrects area.headerLines:
// lowered to the lines the listing has, and by one for every header line whose
// first 12 characters (trailing blanks removed) name a file in the current
// directory.
void CountHeaderLines(ListingContext& ctx, FileArea& area, std::string_view listing);
// Clears the table and fills it with the header block and every entry line of
// the listing. The table keeps what was read (ListingTable::source).
void ReadListing(ListingContext& ctx, const FileArea& area, std::unique_ptr<FileView> listing, ListingTable& table);
// What the operator is told when the listing cannot be read.
std::string ListingReadFailure(const FileArea& area, const ViewResult& listing);

// When the table is modified: header block, then every entry not removed,
// through the work file. False when the write failed (reported; the old listing
// stays as it was), and when another program has changed the listing since the
// table was read from it (reported; the listing stays as that program left it).
bool WriteBackListing(ListingContext& ctx, FileArea& area, const ListingTable& table);

// Where the area's listing really is, and its work file beside it.
struct ListingFiles {
  std::string listing;    // FILES.BBS, or the file it links to
  std::string directory;  // the directory of `listing`
  std::string workFile;   // KSTS.TMP there
};
// False for a FILES.BBS that is a link leading nowhere or into a loop (*error
// says which).
bool LocateListing(FileSystem& fs, const FileArea& area, ListingFiles& files, std::string* error);

// Renames the work file over the listing.
IoResult ReplaceListing(ListingContext& ctx, const ListingFiles& files);

// The stage that rewrites a listing, for the line saying that another program
// changed it meanwhile.
enum class RewriteStage { kCheck, kSort };

// Writes a new listing through the work file (`write` fills it) and puts it in
// place. The new listing takes the old one's mode, owner and group. False when
// it failed (reported with Warn; the old listing stays as it was); `write` may
// fail it too, before anything is put in place. With `readFrom`, the listing
// as the stage read it, the new one is not put in place either when another
// program has changed the listing since (reported).
// The area must be held (HoldArea has removed what a killed run left).
bool RewriteListing(ListingContext& ctx, FileArea& area, const std::function<IoResult(FileWriter&)>& write,
                    const FileView* readFrom, RewriteStage stage);

// Creates the missing listing with area.headerLines header lines typed by the
// operator. A listing that cannot be created ends the run through AbortRun.
void CreateListing(ListingContext& ctx, FileArea& area);

}  // namespace kestal
