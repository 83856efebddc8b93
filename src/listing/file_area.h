#pragma once

#include <string>
#include <vector>

namespace kestal {

// One file area of the run: a directory of files with its listing FILES.BBS.
struct FileArea {
  std::string path;         // drive, colon and path, no trailing "\"; used as written
  std::string description;  // "_" already turned into blanks; empty with /F
  int headerLines = 0;      // header lines at the top of the listing; corrected per read
  // Set when the area is passed over for the rest of the run (no check,
  // conversion or sort): its backup could not be written, its listing cannot be
  // read or is read-only, another run holds it.
  bool passedOver = false;
  std::string passedOverReason{};  // why, for the run summary
  // Work files that a killed run left here have been removed (once a run).
  bool workFilesRemoved = false;

  void PassOver(std::string reason) {
    passedOver = true;
    if (passedOverReason.empty()) passedOverReason = std::move(reason);
  }
};

using AreaTable = std::vector<FileArea>;

// The work file that a listing is rewritten through, beside the listing; the
// name that a run which dies while it writes one leaves behind.
inline constexpr char kWorkFileName[] = "KSTS.TMP";

inline std::string ListingPath(const FileArea& area) { return area.path + "\\FILES.BBS"; }
inline std::string WorkFilePath(const FileArea& area) { return area.path + "\\" + kWorkFileName; }
inline std::string BackupPath(const FileArea& area) { return area.path + "\\FILES.BAK"; }

}  // namespace kestal
