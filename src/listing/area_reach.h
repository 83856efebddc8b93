#pragma once

// Why the run cannot see an area's listing: the directory cannot be reached
// (it does not exist, the user may not read or enter it, its drive is not
// mapped), or the listing is there but cannot be read. A listing that is simply
// missing is no failure: the check offers to create it.

#include <string>

#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/operator.h"
#include "listing/run_summary.h"

namespace kestal {

enum class ListingReach {
  kReadable,    // FILES.BBS can be read
  kMissing,     // no FILES.BBS can be seen (its directory may be unreachable)
  kUnreadable,  // something is there under the name that cannot be read (a
                // directory, a file without read permission, a link that
                // leads nowhere)
};

struct AreaReach {
  ListingReach listing = ListingReach::kReadable;
  // Why, naming the directory or the listing as written; empty for a readable
  // listing, and for a missing one in a directory that can be worked in.
  std::string reason;
};

AreaReach ProbeArea(FileSystem& fs, const FileArea& area);

// For an area whose listing FileExists does not find: the reason is shown the
// first time the run meets the area, and an area whose listing is there but
// cannot be read is passed over (the check would take it for missing, and a new
// listing would replace it).
AreaReach MeetArea(FileSystem& fs, Operator& op, RunSummary& summary, FileArea& area);

}  // namespace kestal
