#pragma once

// The run's file areas: from the board's area list FLSEARCH.CTL (less the
// directories of KESTAL.ECL with /E), or the one directory given with /F; and the
// backup FILES.BAK of every listing before anything else touches it.

#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/control_file.h"
#include "app/search_path.h"
#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/operator.h"
#include "listing/run_summary.h"

namespace kestal {

// Reads the area list's bytes into areas, every one of them but the excluded
// ones.
void ReadAreaList(std::string_view data, const std::vector<std::string>& exclusions,
                  int headerLineCount, Operator& op, AreaTable& areas);
// The exclusion list's lines: one trailing "\" removed, "---" ends; all of them.
std::vector<std::string> ReadExclusionList(std::string_view data);

// Fills the table, or ends the run when the area list is missing.
AreaTable BuildAreaTable(const RunOptions& options, FileSystem& fs, const SearchPath& path,
                         const ControlSettings& settings, Operator& op);

// Copies every area's FILES.BBS to FILES.BAK. An area whose backup cannot be
// written, or whose listing is there but cannot be read, is reported and passed
// over for the rest of the run; an area whose directory cannot be reached is
// named with the reason.
void BackupListings(AreaTable& areas, FileSystem& fs, Operator& op, RunSummary& summary);

}  // namespace kestal
