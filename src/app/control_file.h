#pragma once

// The control file (KESTAL.CTL): board directory, board name, an unused line,
// eight numbers (unused, header-line count, normal and highlight colours), then
// the names that are never reported as unlisted, up to "---" (all of them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "screen/console.h"

namespace kestal {

struct ControlSettings {
  std::string boardDirectory;
  std::string boardName;
  int headerLineCount = 0;
  Colours normalColours{7, 0, 0};
  Colours highlightColours{0, 7, 0};
  std::vector<std::string> ignoredFiles;  // upper-cased
};

struct ControlFileResult {
  bool ok = true;
  std::string error;  // names the file, the line and what was expected
};

// Parses the control file's bytes; `fileName` is used in messages.
ControlFileResult ParseControlFile(std::string_view data, const std::string& fileName,
                                   ControlSettings& settings);

// Reads the control file found under `path`, or keeps the defaults when there is
// none; then applies the colour fall-backs.
ControlFileResult ReadControlFile(FileSystem& fs, const std::optional<std::string>& path,
                                  ControlSettings& settings);

void ApplyColourFallbacks(ControlSettings& settings);

}  // namespace kestal
