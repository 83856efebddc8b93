#pragma once

#include <string>
#include <vector>

#include "host/dos_services.h"
#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/operator.h"
#include "listing/run_summary.h"

namespace kestal {

// The run options that the listing stages read.
struct CheckOptions {
  bool autoDescribe = false;     // /A
  bool noSort = false;           // /X
  bool convertArchives = false;  // /C
};

// Where the run is, for the line that says where a stop signal stopped it.
struct RunPosition {
  enum class Stage { kStarting, kBackups, kChecking, kConverting, kSorting };
  Stage stage = Stage::kStarting;
  const FileArea* area = nullptr;  // the area in hand, in the checks, conversions and sort
};

// What the listing stages share for a whole run.
struct ListingContext {
  FileSystem& fs;
  DosServices& dos;
  Operator& op;
  CheckOptions options;
  // Returned to after every area's directory scan (a DOS path as the control file
  // gives it). Empty or unusable: the directory the run started in.
  std::string boardDirectory;
  std::string startDirectory;  // host path of the directory the run started in
  std::vector<std::string> ignoredFiles;  // upper-cased
  // What the run did, for the lines shown after it: the driver's, or where none
  // is given (a stage run on its own) one of the context's own.
  RunSummary* summary = nullptr;
  RunSummary ownSummary{};
  RunSummary& Summary() { return summary != nullptr ? *summary : ownSummary; }
  // The driver's, where one is kept; the sort stage names each area it takes.
  RunPosition* position = nullptr;
  // New archives (absolute host paths) that a killed run was making with an
  // archiver that is still running: this run neither lists, converts to nor
  // removes them (IsUnfinishedArchive). A later run clears them away.
  std::vector<std::string> unfinishedArchives{};
};

}  // namespace kestal
