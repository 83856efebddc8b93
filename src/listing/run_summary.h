#pragma once

// What a run did, area by area, for the lines shown after it: entries removed
// (blank, repeated, dead), files described, files deleted, archives converted,
// listings rewritten and sorted, and areas passed over with the reason. The
// stages fill it as they go, whichever mode runs; the driver shows it at the end
// of every run, however the run ends.

#include <map>
#include <string>
#include <vector>

#include "listing/file_area.h"
#include "listing/listing_table.h"

namespace kestal {

class RunSummary {
 public:
  // The summary of a dry run: every line says what a run would do, and each
  // area's line is followed by the entries, files and questions it would meet,
  // one by one. Set once, before the run's first stage.
  void ForDryRun() { dryRun_ = true; }

  // The changes of a listing that has just been rewritten.
  void Rewritten(const FileArea& area, const ListingChanges& changes);
  void Sorted(const FileArea& area);
  void Deleted(const FileArea& area, const std::string& name);
  // A dry run names these too: a backup made, a missing listing created, and
  // what the check met that changes nothing by itself (a dead entry kept, an
  // unlisted file offered and skipped).
  void BackedUp(const FileArea& area);
  void Created(const FileArea& area);
  void Met(const FileArea& area, ListingItem item);

  // The area was left without its check, though later stages may still meet it
  // (a listing that is missing, a directory that cannot be reached); the first
  // reason given is kept. An area passed over for the rest of the run carries
  // its reason itself (FileArea::PassOver).
  void NotWorked(const FileArea& area, const std::string& reason);
  // An area whose directory or listing cannot be reached: true only the first
  // time for the area, when the caller shows the reason.
  bool FirstUnreachable(const FileArea& area, const std::string& reason);

  // The lines shown after the run: a heading, one line per area of the run's
  // table, in its order, and the totals.
  std::vector<std::string> Lines(const AreaTable& areas) const;

 private:
  struct AreaRecord {
    ListingChanges changes;
    std::vector<std::string> deleted;  // file names, in the order deleted
    bool rewritten = false;
    bool sorted = false;
    bool backedUp = false;
    bool created = false;
    std::vector<ListingItem> items;  // a dry run's: what Met and Rewritten name
    bool unreachableShown = false;
    std::string notWorked;  // why the area went without its check
  };

  std::vector<std::string> AreaItems(const FileArea& area, const AreaRecord& record, const std::string& why) const;
  // A dry run names each entry, file and archive under its area's line.
  static void AddItemLines(const AreaRecord& record, std::vector<std::string>& lines);

  bool dryRun_ = false;
  // Each FileArea of the run's table stays where it is for the whole run, so
  // its address identifies it (two entries of the area list for one directory
  // are two areas).
  std::map<const FileArea*, AreaRecord> records_;
};

}  // namespace kestal
