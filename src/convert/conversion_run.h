#pragma once

// Repacks the listed archives of one area into the standard type through the
// outside programs that the conversion table names, and renames their entries.
//
// An archive's members are outside input: after unpacking, the work directory
// must hold nothing but plain files with ordinary names, or the archive is left
// as it is. The old archives are not deleted here: ConvertArea hands them back,
// and FinishConversions deletes them only once the area's listing naming the
// new archives has been written, so that a run stopped at any moment leaves
// every entry with its file.

#include <string>
#include <vector>

#include "convert/conversion_table.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

struct ConvertedArchive {
  std::string areaPath;  // as the area table gives it
  std::string oldName;   // the archive that was repacked, as listed
  std::string newName;   // the new archive of the standard type
  std::string oldHost;   // host paths of the two, absolute
  std::string newHost;
  // Another entry of the listing still names the old archive, so it stays.
  bool oldStillListed = false;
};

using ConvertedArchives = std::vector<ConvertedArchive>;

// Converts the area's listed archives and renames their entries in `listing`.
// Returns the archives converted; both files of each exist on return.
ConvertedArchives ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                              ListingTable& listing);

// After the area's write-back: when the listing was written, the old archives
// go; when it was not, the listing on disk still names the old archives, so the
// new ones are removed and the area is as it was before the conversion.
void FinishConversions(ListingContext& ctx, const ConvertedArchives& converted, bool listingWritten);

// The command from a template: at each "%" the command becomes the text before
// it, `inserted`, and the text after it, so only the last "%" is replaced.
std::string BuildCommand(const std::string& templateText, const std::string& inserted);

}  // namespace kestal
