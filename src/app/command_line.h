#pragma once

// The run options read from the command line: the long options first (see
// long_options.h), then the words of the command tail (see command_tail.h); and the
// help screen.

#include <optional>
#include <string>
#include <vector>

#include "app/command_tail.h"
#include "app/long_options.h"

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
  // A help word (/?, -?, -h) stands among the words.
  bool helpWord = false;
  // --dropfile PATH: the drop file, a host path or a DOS path, as typed.
  std::optional<std::string> dropFileName;
  // --diz: an unlisted archive is described by the FILE_ID.DIZ it carries.
  bool diz = false;
  // --dry-run: the run reads everything and says what it would do, but writes
  // nothing, runs no archive program and asks no question.
  bool dryRun = false;
  // One line for each word that is no option, shown once the run has a screen.
  std::vector<std::string> notices;
};

// Reads the words of the command tail. `typed` holds the same words with their
// letters as typed (empty: the words serve), for a host path named as the
// control file, which keeps its case, and for the notices, which name a word
// as it was written.
RunOptions ReadOptions(const std::vector<std::string>& words, const std::vector<std::string>& typed = {});

// The whole command line: what the run does, and its options.
struct CommandLine {
  HostOption hostOption = HostOption::kNone;  // help or version instead of a run
  RunOptions options;
};
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The lines of the help screen; the last one ("Press any key") has no line end.
std::vector<std::string> HelpScreenLines();

}  // namespace kestal
