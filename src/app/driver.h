#pragma once

// The program driver: the fixed stage sequence of one run, from the help test
// through the configuration, the area table and the backups to the per-area
// check, the sort and the exit screen. The display mode is chosen once, from
// /L: the local console, or a door for a caller on the board's link (RunMode);
// the stages talk to either only through its Operator.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/dry_run.h"
#include "door/door_state.h"
#include "host/clock.h"
#include "host/command_runner.h"
#include "host/environment.h"
#include "host/file_system.h"
#include "link/link.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/operator.h"
#include "listing/run_summary.h"
#include "screen/console.h"

namespace kestal {

// What a door run takes from the host besides the console.
struct DoorHost {
  std::unique_ptr<Link> link;  // nullptr: KESTAL_COMM names no link (linkError says why)
  std::string linkError;
  bool consoleShown = false;   // a terminal shows the console
  bool shellAllowed = false;   // KESTAL_CONSOLE named that terminal
  ChildTerminal childTerminal{ChildTerminal::Kind::kNone, {}};  // for outside programs
  // Console-only messages while no terminal shows the console (empty: nowhere).
  std::function<void(std::string_view)> logLine;
  // A local log-on's console (empty: the settings chose the console themselves).
  std::function<std::unique_ptr<Console>()> localLogonConsole;
  // The console a local log-on took, kept after the door for the lines after
  // the run.
  std::unique_ptr<Console> logonConsole;
  // Makes the link on a descriptor that the drop file names; empty when
  // KESTAL_COMM chose the link, which then stays.
  std::function<std::unique_ptr<Link>(DropFileLink::Kind kind, int fd, const std::string& label)> linkFromDropFile;
  // Standard error is the caller's own line: logLine writes nothing.
  bool callerOnStandardError = false;
  // The lines of a start-up that failed, kept after the door.
  std::vector<std::string> startFailure;
  // Why the door ended, for the sysop's terminal after the run (empty: it
  // did not come so far that anything ended it).
  std::string endLine;
};

struct Host {
  Environment env;
  FileSystem& fs;
  Console& console;
  CommandRunner& commands;
  Clock& clock;
  DoorHost* door = nullptr;  // a door run's link and settings (none: no link)
};

// The whole run of the command line `line` (read once, by RunFromMain), which
// asks for a run or the help screen; --version never reaches here. Returns 0,
// or 128 plus the stop signal that stopped the run.
int RunProgram(const CommandLine& line, Host& host);

// The run from the process's arguments and environment on this machine.
int RunFromMain(int argc, char** argv);

// What the run did, kept beyond the stages for the lines shown after it,
// however the run ends.
struct RunRecord {
  AreaTable areas;
  RunSummary summary;
  std::vector<std::string> notices;  // of the command line
  RunPosition position;
  // --dry-run: the recording halves the stages ran on (set by RunProgram,
  // whose file system and commands given to RunStages are then theirs).
  std::unique_ptr<DryRun> dryRun;
};

// What differs between a run at the console and a door run, chosen once from
// /L: what the mode starts before the control file is read, and the operator
// through which every stage then talks to the person in front of the program.
class RunMode {
 public:
  virtual ~RunMode() = default;
  // A door run starts the door layer here (its own messages end the run when
  // the control file, the drop file or the link fails). Called once.
  virtual Operator& Start(const RunOptions& options) = 0;
};

// The stages of a run, from the search path to the exit screen, which ends it
// (RunEnd). The command line's notices come first among the run's problems.
void RunStages(const RunOptions& options, const Environment& env, FileSystem& fs, RunMode& mode,
               RunRecord& record);

}  // namespace kestal
