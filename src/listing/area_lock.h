#pragma once

// One run per area at a time. Each stage that reads an area's listing and
// writes a file from it (the backup, the check with its write-back, the sort)
// holds the area from before the read until the new file is in place: the
// area's directory is locked, and so is the directory of the file that a
// linked FILES.BBS points to. A run that finds the area held by another says so
// and waits; past the wait limit it passes the area over for the rest of the
// run, so that the other run's result is never overwritten by an older
// reading. Work files that a run killed before its rename left behind are
// removed once the area is first held in a run.

#include <memory>

#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/operator.h"

namespace kestal {

enum class AreaUse {
  kBackup,   // the listing is read and copied to FILES.BAK
  kRewrite,  // the listing may be replaced
};

// Holds the area for one stage; the hold ends when the result is destroyed.
// The first hold of the area in the run removes its leftover work files.
// nullptr when the area is passed over for the rest of the run (reported, and
// area.passedOver set): another run kept it past the wait limit, its FILES.BBS
// is a link that leads nowhere, or, to rewrite it, its listing is read-only.
std::unique_ptr<DirectoryLock> HoldArea(FileSystem& fs, Operator& op, FileArea& area, AreaUse use);

// A listing with the DOS read-only attribute is left as it is: one line says
// so and the area is passed over for the rest of the run. True when it was.
bool PassOverReadOnlyListing(FileSystem& fs, Operator& op, FileArea& area);

}  // namespace kestal
