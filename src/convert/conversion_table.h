#pragma once

// The conversion table KESTAL.CNV: the standard archive type and, per known
// type, a template that creates an archive and one that extracts it. "%" in a
// template marks where an archive path goes.

#include <optional>
#include <string>
#include <string_view>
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
  // Every line was read by the format's rules: the extract commands can be
  // used to unpack an archive, whatever `fault` says of the conversion.
  bool linesRead = false;
};

// What a run wants the table for: converting (/C), or only its extract
// commands (--diz without /C), for which the standard type does not matter.
enum class TableUse { kConvert, kExtractOnly };

// Loads the table from `path` (nullopt: no file, an empty table). Faults are
// reported once through `op` with the file's name.
ConversionTable LoadConversionTable(FileSystem& fs, Operator& op, const std::optional<std::string>& path,
                                    TableUse use = TableUse::kConvert);

// The name ends in the extension (".ARJ", or ".7Z" with its two letters),
// compared exactly, case included.
bool HasExtension(std::string_view name, std::string_view extension);

// The first entry of the table whose extension ends `name`, for its extract
// command; nullptr when none does or the table could not be read whole.
const ConversionEntry* ExtractEntryFor(const ConversionTable& table, std::string_view name);

}  // namespace kestal
