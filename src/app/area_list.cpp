#include "app/area_list.h"

#include <algorithm>

#include "host/dos_text.h"
#include "listing/area_lock.h"
#include "listing/area_reach.h"

namespace kestal {

std::vector<std::string> ReadExclusionList(std::string_view data) {
  std::vector<std::string> exclusions;
  DosTextReader reader(data);
  std::string line;
  while (reader.ReadLine(line)) {
    if (!line.empty() && line.back() == '\\') line.pop_back();
    if (line == "---") break;
    exclusions.push_back(line);
  }
  return exclusions;
}

void ReadAreaList(std::string_view data, const std::vector<std::string>& exclusions,
                  int headerLineCount, Operator& op, AreaTable& areas) {
  DosTextReader reader(data);
  std::string item;
  for (;;) {
    op.CheckForAbort();
    if (!reader.ReadItem(item)) break;
    FileArea area;
    size_t blank = item.find(' ');
    area.path = item.substr(0, blank);
    if (blank != std::string::npos) area.description = item.substr(blank + 1);
    if (!area.path.empty() && area.path.back() == '\\') area.path.pop_back();
    std::replace(area.description.begin(), area.description.end(), '_', ' ');
    // An empty line names no directory; it is passed over.
    if (area.path.empty()) continue;
    if (std::find(exclusions.begin(), exclusions.end(), area.path) != exclusions.end()) continue;
    area.headerLines = headerLineCount;
    areas.push_back(std::move(area));
  }
}

AreaTable BuildAreaTable(const RunOptions& options, FileSystem& fs, const SearchPath& path,
                         const ControlSettings& settings, Operator& op) {
  AreaTable areas;
  if (options.singleArea) {
    if (options.singleAreaPath.empty()) {
      op.Warn("/F needs a directory, as in /F-D:\\FILES\\MISC - nothing was done.");
      op.ShowExitScreen();
    }
    areas.push_back({options.singleAreaPath, "", settings.headerLineCount, false});
    return areas;
  }

  std::optional<std::string> listPath = FindSupportFile(fs, path, "Flsearch.Ctl");
  ReadResult list;
  if (listPath) list = fs.ReadFile(*listPath);
  if (!listPath || !list.ok) {
    // Shown as a failure, so that it is among the problems of the run too.
    if (op.IsDoorMode()) {
      op.ClearScreen();
      op.Warn("FLSHEARCH.CTL missing - aborting edit");
    } else {
      op.NewLines(3);
      op.Warn("FLSEARCH.CTL missing - aborting edit");
    }
    if (listPath) op.Warn(list.error);
    op.EndRun();
  }

  op.Locate(1, 1);
  op.SetTextWindow(1, 8);
  op.ShowHeading("Getting File Areas and Creating Backup of FILES.BBS");

  std::vector<std::string> exclusions;
  if (options.useExclusions) {
    if (auto eclPath = FindSupportFile(fs, path, "KESTAL.ECL")) {
      ReadResult ecl = fs.ReadFile(*eclPath);
      if (ecl.ok) {
        exclusions = ReadExclusionList(ecl.data);
      } else {
        op.Warn(ecl.error);
      }
    }
  }
  ReadAreaList(list.data, exclusions, settings.headerLineCount, op, areas);
  return areas;
}

void BackupListings(AreaTable& areas, FileSystem& fs, Operator& op, RunSummary& summary) {
  std::vector<std::string_view> lines;
  for (FileArea& area : areas) {
    op.CheckForAbort();
    const std::string listing = ListingPath(area);
    if (!fs.FileExists(listing)) {
      // A missing listing is the check's business; an area that cannot be
      // reached at all is named here, where the run first meets it.
      MeetArea(fs, op, summary, area);
      continue;
    }
    op.ShowHeading("Backing up " + listing);
    std::unique_ptr<DirectoryLock> hold = HoldArea(fs, op, area, AreaUse::kBackup);
    if (!hold) continue;

    ReadResult file = fs.ReadFile(listing);
    std::string error;
    if (file.ok) {
      // Beside the listing, also when that is a link; as open to others as the
      // listing. A FILES.BAK that is a link is written where it points, as a
      // linked FILES.BBS is, and the link stays.
      PathResult backupPath = fs.LinkTarget(BackupPath(area));
      std::unique_ptr<FileWriter> backup;
      if (backupPath.ok) {
        backup = fs.CreateFileLike(backupPath.path, listing, &error);
      } else {
        error = backupPath.error;
      }
      if (backup) {
        SplitDosLines(file.data, lines);
        for (std::string_view line : lines) backup->WriteLine(line);
        IoResult committed = backup->Commit();
        if (!committed) error = committed.error;
      }
    } else {
      error = file.error;
    }
    if (!error.empty()) {
      area.PassOver("no backup could be made");
      op.Warn(error);
      op.Warn("No backup of " + listing + " - the area is passed over in this run.");
      continue;
    }
    summary.BackedUp(area);
    PassOverReadOnlyListing(fs, op, area);
  }
}

}  // namespace kestal
