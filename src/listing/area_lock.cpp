#include "listing/area_lock.h"

#include <string>
#include <vector>

#include "listing/listing_file.h"

namespace kestal {

namespace {

void PassOver(Operator& op, FileArea& area, const std::string& reason) {
  area.PassOver(reason);
  op.Warn(reason + " - the area is passed over in this run.");
}

// Removes, the first time in the run, the work files that a killed run left
// beside the area's listing (`files`, as located): the file system's hidden
// work files and a stale KSTS.TMP, in the area's directory and in that of the
// file a linked FILES.BBS points to. Only while the area is held.
void RemoveLeftoverWorkFiles(FileSystem& fs, FileArea& area, const ListingFiles& files) {
  if (area.workFilesRemoved) return;
  area.workFilesRemoved = true;
  // A pass over the directory for each: cheap beside the write that follows,
  // but not on every stage of an area of many thousand files.
  fs.RemoveLeftovers(area.path, kWorkFileName);
  if (files.listing != ListingPath(area)) fs.RemoveLeftovers(files.directory, kWorkFileName);
}

}  // namespace

std::unique_ptr<DirectoryLock> HoldArea(FileSystem& fs, Operator& op, FileArea& area, AreaUse use) {
  ListingFiles files;
  std::string linkError;
  bool located = LocateListing(fs, area, files, &linkError);
  std::vector<std::string> directories = {area.path};
  const bool linked = located && files.listing != ListingPath(area);
  if (linked) directories.push_back(files.directory);

  bool told = false;
  LockResult held = fs.LockDirectories(directories, [&] {
    if (!told) op.PrintLine("Another run of Kestal is working on " + area.path + " - waiting for it...");
    told = true;
    op.CheckForAbort();
  });
  if (!held.lock) {
    const int waited = held.waitedSeconds;
    PassOver(op, area,
             area.path + " was still in use by another run of Kestal after " + std::to_string(waited) +
                 (waited == 1 ? " second" : " seconds"));
    return nullptr;
  }
  if (!located) {
    PassOver(op, area, linkError);
    return nullptr;
  }
  // Whether or not this run writes there: a run that changes nothing must not
  // leave a killed run's work files for ever.
  RemoveLeftoverWorkFiles(fs, area, files);

  if (use == AreaUse::kRewrite && PassOverReadOnlyListing(fs, op, area)) return nullptr;
  return std::move(held.lock);
}

bool PassOverReadOnlyListing(FileSystem& fs, Operator& op, FileArea& area) {
  if (!fs.IsReadOnly(ListingPath(area))) return false;
  area.PassOver("its listing is read-only");
  op.Warn(ListingPath(area) + " is read-only - it is left as it is and the area is passed over in this run.");
  return true;
}

}  // namespace kestal
