#pragma once

// The run options read from the words of the command tail (see cmdline.h), and
// the help screen.

#include <string>
#include <vector>

#include "app/cmdline.h"

namespace kestal {

struct RunOptions {
  bool sortOnly = false;          // /S
  bool autoDescribe = false;      // /A
  bool localMode = false;         // /L
  bool convertArchives = false;   // /C
  bool noBackup = false;          // /N
  bool noSort = false;            // /X
  bool useExclusions = false;     // /E
  bool singleArea = false;        // /F
  std::string singleAreaPath;     // as written after /F and its separator
  std::string controlFileName;    // "KESTAL.CTL" when none is given
};

RunOptions ReadOptions(const std::vector<std::string>& words);

// The lines of the help screen; the last one ("Press any key") has no line end.
std::vector<std::string> HelpScreenLines();

}  // namespace kestal
