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
  // The control file was named on the command line: a run never goes on without
  // it on the defaults.
  bool controlFileNamed = false;
};

RunOptions ReadOptions(const std::vector<std::string>& words);

// The Linux conventions on top of the DOS command line: `--help` or `--version`
// (in any case) anywhere among the arguments; the first of them counts.
enum class HostOption { kNone, kHelp, kVersion };
HostOption FindHostOption(const std::vector<std::string>& arguments);

// The lines of the help screen; the last one ("Press any key") has no line end.
std::vector<std::string> HelpScreenLines();

}  // namespace kestal
