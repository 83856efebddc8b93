/*
 * Tells a listing that is merely absent from one that is out of reach or unreadable. ProbeArea
 * only looks, and its first failing test gives the reason; MeetArea acts on that, and an empty
 * reason ends it without a warning.
 */
#include "listing/area_reach.h"

#include "listing/listing_file.h"

namespace kestal {

AreaReach ProbeArea(FileSystem& fs, const FileArea& area) {
  const std::string listing = ListingPath(area);
  if (fs.FileExists(listing)) return {};
  if (IoResult directory = fs.CheckDirectory(area.path); !directory) {
    return {ListingReach::kMissing, directory.error};
  }
  if (!fs.PathExists(listing)) return {ListingReach::kMissing, ""};
  ListingFiles files;
  std::string linkError;
  if (!LocateListing(fs, area, files, &linkError)) return {ListingReach::kUnreadable, linkError};
  // Read only for its error text: the result is kUnreadable even if this read succeeds.
  ReadResult read = fs.ReadFile(listing);
  return {ListingReach::kUnreadable, read.error.empty() ? "Cannot read " + listing : read.error};
}

AreaReach MeetArea(FileSystem& fs, Operator& op, RunSummary& summary, FileArea& area) {
  AreaReach reach = ProbeArea(fs, area);
  if (reach.reason.empty()) return reach;
  // MeetMissingListing in the check asks the same summary, so a reason already shown there is not
  // warned of again here.
  const bool first = summary.FirstUnreachable(area, reach.reason);
  if (reach.listing == ListingReach::kUnreadable) {
    area.PassOver(reach.reason);
    if (first) op.Warn(reach.reason + " - the area is passed over in this run.");
  } else if (first) {
    op.Warn(reach.reason);
  }
  return reach;
}

}  // namespace kestal
