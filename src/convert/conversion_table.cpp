#include "convert/conversion_table.h"

#include <string_view>
#include <vector>

#include "host/dos_text.h"

namespace kestal {

namespace {

constexpr const char* kNothingConverted = " - no archives are converted";
constexpr const char* kNothingExtracted = " - no archive program is run for descriptions";

// A template line keeps everything after its marker character.
std::string DropMarker(std::string_view line) { return std::string(line.substr(1)); }

bool HasMarker(const std::string& templateText) {
  return templateText.find('%') != std::string::npos;
}

// The conversion run builds file names from the standard extension and keeps
// the listing's name field length, so it must be a dot and three characters
// that can stand in a file name.
bool IsUsableStandardExtension(const std::string& extension) {
  if (extension.size() != 4) return false;
  for (size_t i = 1; i < extension.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(extension[i]);
    if (c <= ' ' || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

// The reading proper: line rules only. Returns the first format fault, or "".
std::string ReadTable(std::string_view data, ConversionTable& table) {
  std::vector<std::string_view> lines;
  SplitDosLines(data, lines);

  size_t next = 0;
  int nextEntry = 1;
  bool ended = false;
  while (next < lines.size()) {
    std::string_view line = lines[next++];
    if (line == "---") {
      ended = true;
      break;
    }
    if (line.empty() || line[0] == '-' || line[0] == '<' || line[0] == '>') continue;
    if (line[0] != '.') {
      table.standardExtension.assign(1, '.');
      table.standardExtension.append(line);
      continue;
    }
    // An entry: the extension line and its two template lines, taken whatever
    // they hold.
    if (lines.size() - next < 2) {
      return "the templates of entry \"" + std::string(line) + "\" are missing at the end of the file";
    }
    std::string_view create = lines[next++];
    std::string_view extract = lines[next++];
    if (create.empty() || extract.empty()) {
      return "entry \"" + std::string(line) + "\" has an empty template line";
    }
    table.conversionEntries.push_back({std::string(line), DropMarker(create), DropMarker(extract)});
    if (table.conversionEntries.back().extension == table.standardExtension) {
      table.standardEntry = nextEntry;
    }
    ++nextEntry;
  }
  table.entryCount = nextEntry - 1;
  if (!ended) return "no \"---\" line ends the table";
  return "";
}

// Faults that make the table unusable although every line was read: the
// templates that the run would use must exist and carry their "%".
std::string CheckUsable(const ConversionTable& table) {
  if (table.standardExtension.empty()) return "no line names the standard type";
  if (!IsUsableStandardExtension(table.standardExtension)) {
    return "the standard type \"" + table.standardExtension.substr(1) +
           "\" is not three characters";
  }
  if (table.standardEntry == 0 ||
      table.conversionEntries[table.standardEntry - 1].extension != table.standardExtension) {
    return "no create command for the standard type " + table.standardExtension;
  }
  const ConversionEntry& standard = table.conversionEntries[table.standardEntry - 1];
  if (!HasMarker(standard.createCommand)) {
    return "the create command of entry " + standard.extension + " has no \"%\"";
  }
  for (const ConversionEntry& entry : table.conversionEntries) {
    if (entry.extension == table.standardExtension) continue;  // never extracted
    if (!HasMarker(entry.extractCommand)) {
      return "the extract command of entry " + entry.extension + " has no \"%\"";
    }
  }
  return "";
}

}  // namespace

ConversionTable LoadConversionTable(FileSystem& fs, Operator& op, const std::optional<std::string>& path,
                                    TableUse use) {
  ConversionTable table;
  if (!path) return table;
  const char* consequence = use == TableUse::kConvert ? kNothingConverted : kNothingExtracted;

  ReadResult file = fs.ReadFile(*path);
  if (!file.ok) {
    table.fault = file.error;
    op.Warn(file.error + consequence);
    return table;
  }

  std::string fault = ReadTable(file.data, table);
  table.linesRead = fault.empty();
  if (fault.empty() && use == TableUse::kConvert) fault = CheckUsable(table);
  if (!fault.empty()) {
    table.fault = fault;
    op.Warn(*path + ": " + fault + consequence);
  }
  return table;
}

bool HasExtension(std::string_view name, std::string_view extension) {
  return extension.size() >= 2 && name.size() >= extension.size() &&
         name.substr(name.size() - extension.size()) == extension;
}

const ConversionEntry* ExtractEntryFor(const ConversionTable& table, std::string_view name) {
  if (!table.linesRead) return nullptr;
  for (const ConversionEntry& entry : table.conversionEntries) {
    if (HasExtension(name, entry.extension)) return &entry;
  }
  return nullptr;
}

}  // namespace kestal
