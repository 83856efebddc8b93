#pragma once

#include <string>
#include <vector>

namespace kestal {

// One file area of the run: a directory of files with its listing FILES.BBS.
struct FileArea {
  std::string path;         // drive, colon and path, no trailing "\"; used as written
  std::string description;  // "_" already turned into blanks; empty with /F
  int headerLines = 0;      // header lines at the top of the listing; corrected per read
  // Set when the area's backup could not be written: no check, conversion or
  // sort for the rest of the run.
  bool passedOver = false;
};

using AreaTable = std::vector<FileArea>;

inline std::string ListingPath(const FileArea& area) { return area.path + "\\FILES.BBS"; }
inline std::string WorkFilePath(const FileArea& area) { return area.path + "\\KSTS.TMP"; }
inline std::string BackupPath(const FileArea& area) { return area.path + "\\FILES.BAK"; }

}  // namespace kestal
