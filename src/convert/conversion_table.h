#pragma once

// The conversion table KESTAL.CNV: the standard archive type and, per known
// type, a template that creates an archive and one that extracts it. "%" in a
// template marks where an archive path goes.

#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "listing/operator.h"

namespace kestal {

struct ConversionEntry {
  std::string extension;       // as written, beginning with "."
  std::string createCommand;   // marker character dropped
  std::string extractCommand;  // marker character dropped
};

struct ConversionTable {
  std::string standardExtension;               // "." and the standard line
  std::vector<ConversionEntry> conversionEntries;  // every entry of the file
  int entryCount = 0;
  int standardEntry = 0;                       // 1-based; 0 when none
  // Why nothing can be converted with this table (faulty file, no create
  // command for the standard type, template without "%"); empty when usable.
  std::string fault;
};

// Loads the table from `path` (nullopt: no file, an empty table). Faults are
// reported once through `op` with the file's name.
ConversionTable LoadConversionTable(FileSystem& fs, Operator& op, const std::optional<std::string>& path);

}  // namespace kestal
