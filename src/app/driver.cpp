#include "app/driver.h"

#include <exception>
#include <optional>

#include "app/area_list.h"
#include "app/command_line.h"
#include "app/control_file.h"
#include "app/door_operator.h"
#include "app/dry_run.h"
#include "app/local_operator.h"
#include "app/screens.h"
#include "app/search_path.h"
#include "convert/archive_description.h"
#include "convert/conversion_run.h"
#include "convert/conversion_table.h"
#include "door/door_start.h"
#include "host/dos_services.h"
#include "host/run_end.h"
#include "host/standard_streams.h"
#include "host/stop_signal.h"
#include "listing/area_lock.h"
#include "listing/auto_describe.h"
#include "listing/check.h"
#include "listing/listing_file.h"
#include "listing/run_summary.h"
#include "listing/sort.h"
#include "screen/cp437.h"
#include "screen/door_console.h"

namespace kestal {

namespace {

void ShowHelpScreen(Console& console) {
  std::vector<std::string> lines = HelpScreenLines();
  for (size_t i = 0; i + 1 < lines.size(); ++i) console.PrintLine(lines[i]);
  console.Print(lines.back());
  console.WaitKey();
}

// The line that says where a stop signal stopped the run.
std::string StoppedLine(int signal, const RunPosition& position) {
  const std::string by = "Stopped by " + StopSignalName(signal);
  const std::string area = position.area ? position.area->path : std::string();
  switch (position.stage) {
    case RunPosition::Stage::kStarting:
      break;
    case RunPosition::Stage::kBackups:
      return by + " while backing up the listings, before any area was checked.";
    case RunPosition::Stage::kChecking:
      if (area.empty()) break;
      return by + " while checking " + area + "; its listing is left as it was.";
    case RunPosition::Stage::kConverting:
      if (area.empty()) break;
      return by + " while converting the archives of " + area + "; its listing and archives are left as they were.";
    case RunPosition::Stage::kSorting:
      if (area.empty()) return by + " while sorting the listings; those not sorted yet are left as they were.";
      return by + " while sorting " + area + "; its listing is left as it was.";
  }
  return by + " before any area was checked.";
}

// The control file's settings. A control file that was named but cannot be used
// stops the run, as a faulty one does: the defaults would sort every header
// block into the entries. False when none was named and none found: the
// defaults serve.
bool ReadSettings(FileSystem& fs, SearchPath& searchPath, const RunOptions& options, Operator& op,
                  ControlSettings& settings) {
  std::optional<std::string> controlPath = FindControlFile(fs, searchPath, options.controlFileName);
  std::string trouble;
  if (!controlPath) {
    trouble = WhyNoControlFile(fs, searchPath, options.controlFileName);
    if (trouble.empty() && options.controlFileNamed) {
      trouble = "Control file " + options.controlFileName +
                " not found, neither in the current directory nor along the search path";
    }
  }
  ControlFileResult control = ReadControlFile(fs, controlPath, settings);
  if (!settings.boardDirectory.empty()) searchPath.Append(settings.boardDirectory);
  op.UseColours(settings.normalColours, settings.highlightColours);
  if (!control.ok) trouble = control.error;
  if (!trouble.empty()) {
    // Nothing has been touched yet; a guessed setting could damage listings.
    op.Warn(trouble);
    op.Warn("Kestal stopped before touching any file.");
    op.ShowExitScreen();
  }
  return controlPath.has_value();
}

// A console-only line as standard error gets it: plain text, one line.
std::string PlainLine(std::string_view cp437) {
  std::string text;
  AppendCp437AsPlainText(text, cp437);
  text += '\n';
  return text;
}

// What to do after a door run that could not start, below its message.
constexpr std::string_view kStartHint = "At the console use kestal /L; see kestal --help and man kestal.";

// A door run that could not start leaves its message where the sysop sees it
// after the run, with what to do next: on the normal screen of the terminal
// that showed the local screen, else on standard error. The board's log had
// the message as it was shown; where standard error is the caller's own line
// (a door started by hand on a terminal), nothing went there yet, and nothing
// of the run has reached the caller: the message is what the caller sees.
// The words of the command line that are no options come with it: they may be
// why.
void ShowStartFailure(DoorHost& door, const std::vector<std::string>& notices, Console& shown, bool unshown) {
  std::vector<std::string> lines = door.startFailure;
  lines.insert(lines.end(), notices.begin(), notices.end());
  lines.emplace_back(kStartHint);
  if (!unshown) {
    // The message is on the screen already, in its place: it comes once, in
    // the lines after the screen.
    shown.SetTextWindow(1, 25);
    shown.ClearWindow();
    shown.SetClosingLines(std::move(lines));
    return;
  }
  if (!door.callerOnStandardError) {
    if (!door.logLine) return;
    for (const std::string& notice : notices) door.logLine(notice);
    door.logLine(kStartHint);
    return;
  }
  for (const std::string& line : lines) {
    const size_t start = line.find_first_not_of(' ');
    WriteStandardError(PlainLine(start == std::string::npos ? line : line.substr(start)));
  }
}

// The lines after the run: where a stop signal stopped it, the summary, then
// the failures shown during the run.
std::vector<std::string> ClosingLines(const RunRecord& record, const std::vector<std::string>& notes) {
  std::vector<std::string> lines{""};
  if (int signal = StoppedBySignal(); signal != 0) {
    lines.push_back(StoppedLine(signal, record.position));
    lines.push_back("");
  }
  if (record.dryRun) {
    for (std::string& line : record.dryRun->ClosingLines()) lines.push_back(std::move(line));
    lines.push_back("");
  }
  for (std::string& line : record.summary.Lines(record.areas)) lines.push_back(std::move(line));
  if (!notes.empty()) {
    lines.push_back("Problems of the run:");
    for (const std::string& note : notes) lines.push_back("  " + note);
  }
  return lines;
}

// The per-area stage: each area in table order is checked, its archives
// repacked under /C and its listing written back. What killed runs left half
// done is put right before any area is read.
void WorkAreas(ListingContext& ctx, RunRecord& record, const ConversionTable& conversionTable,
               DescriptionSource& descriptions) {
  RemoveLeftoverConversions(ctx);
  RunPosition& position = record.position;
  ListingTable table;
  for (FileArea& area : record.areas) {
    if (area.passedOver) continue;
    position = {RunPosition::Stage::kChecking, &area};
    std::unique_ptr<DirectoryLock> hold = HoldArea(ctx.fs, ctx.op, area, AreaUse::kRewrite);
    if (!hold) continue;
    table.Clear();
    if (CheckArea(ctx, area, table, &descriptions) == AreaCheck::kUnreachable) continue;
    // The old archives go only once the listing naming the new ones is
    // written; an area left before that loses its new ones again.
    AreaConversions conversions(ctx);
    if (ctx.options.convertArchives) {
      position.stage = RunPosition::Stage::kConverting;
      ConvertArea(ctx, conversionTable, area, table, conversions);
    }
    const bool written = WriteBackListing(ctx, area, table);
    if (table.modified && written) record.summary.Rewritten(area, table.changes);
    conversions.Finish(written);
  }
}

// A run at the console: the local operator, and nothing to start.
class LocalMode : public RunMode {
 public:
  explicit LocalMode(Host& host) : op_(host.console, host.commands) {}
  Operator& Start(const RunOptions&) override { return op_; }

 private:
  LocalOperator op_;
};

// A door run: the door layer on the host's link and local screen, started
// with the door's lines of the control file and the drop file.
class DoorMode : public RunMode {
 public:
  explicit DoorMode(Host& host) : host_(host), settings_(host.door ? *host.door : none_) {}
  DoorMode(const DoorMode&) = delete;
  DoorMode& operator=(const DoorMode&) = delete;

  // However the door ends, the console of a local log-on and the words of a
  // failed start stay for the lines after the run, and the sysop learns why
  // it ended.
  ~DoorMode() override {
    op_.reset();
    if (!door_) return;
    if (door_->ownedConsole) settings_.logonConsole = std::move(door_->ownedConsole);
    settings_.startFailure = std::move(door_->startFailure);
    settings_.endLine = DoorEndLine(door_->endReason, door_->state.boardName);
  }

  Operator& Start(const RunOptions& options) override {
    host_.commands.SetChildTerminal(settings_.childTerminal);
    driver_.emplace(std::move(settings_.link), settings_.linkError, host_.console);
    DoorContext& door = door_.emplace(*driver_, host_.fs, host_.clock, host_.commands);
    door.versionText = std::string(versionText);
    door.consoleShown = settings_.consoleShown;
    door.shellAllowed = settings_.shellAllowed;
    door.logLine = settings_.logLine;
    door.localLogonConsole = settings_.localLogonConsole;
    door.linkFromDropFile = settings_.linkFromDropFile;
    door.dropFileName = options.dropFileName.value_or(host_.env.Get("KESTAL_DROPFILE").value_or(""));
    ReadDoorConfig(door, options.controlFileName);
    DoorStart(door);
    door.state.keepCase = true;
    return op_.emplace(door, options.autoDescribe);
  }

 private:
  Host& host_;
  DoorHost none_;
  DoorHost& settings_;
  std::optional<SerialDriver> driver_;
  std::optional<DoorContext> door_;
  std::optional<DoorOperator> op_;
};

// The mode, from the command line alone, before any console is made.
bool IsDoorRun(const CommandLine& line) { return line.hostOption == HostOption::kNone && !line.options.localMode; }

// The host side of a door run: its local screen (KESTAL_CONSOLE), the caller's
// link (KESTAL_COMM) and where console-only messages are logged.
int RunDoorFromMain(const CommandLine& line, const Environment& env, FileSystem& fs, CommandRunner& commands,
                    Clock& clock) {
  DoorConsole local = MakeDoorConsole(env);
  DoorHost door;
  const std::string comm = env.Get("KESTAL_COMM").value_or("");
  door.link = MakeLink(comm, &door.linkError);
  if (comm.empty()) {
    // No setting: a drop file that names the caller's line (DOOR32.SYS) chooses it.
    door.linkFromDropFile = [&door](DropFileLink::Kind kind, int fd, const std::string& label) {
      door.callerOnStandardError = StandardErrorIsFileOf(fd);
      return MakeInheritedLink(kind == DropFileLink::Kind::kTelnet ? InheritedLine::kTelnet : InheritedLine::kSerial,
                               fd, label);
    };
  }
  door.consoleShown = local.device.has_value();
  door.shellAllowed = local.device.has_value();
  if (local.device) door.childTerminal = {ChildTerminal::Kind::kDevice, *local.device};
  // Boards log a door's standard error; but where it is the caller's own line,
  // nothing of the console may go there.
  door.callerOnStandardError = StandardErrorIsFileOf(door.link ? door.link->HandedOverFd() : -1);
  door.logLine = [&door](std::string_view line) {
    if (!door.callerOnStandardError) WriteStandardError(PlainLine(line));
  };
  const std::optional<std::string> consoleSetting = env.Get("KESTAL_CONSOLE");
  if (!consoleSetting || consoleSetting->empty()) {
    door.localLogonConsole = [&env] { return MakeLocalLogonConsole(env); };
  }
  if (!local.error.empty() && door.logLine) door.logLine(local.error);
  Host host{env, fs, *local.console, commands, clock, &door};
  return RunProgram(line, host);
}

}  // namespace

void RunStages(const RunOptions& options, const Environment& env, FileSystem& fs, RunMode& mode,
               RunRecord& record) {
  record.notices = options.notices;
  SearchPath searchPath = BuildSearchPath(env);
  Operator& started = mode.Start(options);
  // A dry run's questions take their defaults, and its changes are shown.
  std::optional<DryRunOperator> rehearsal;
  if (record.dryRun) rehearsal.emplace(started, *record.dryRun);
  Operator& op = rehearsal ? static_cast<Operator&>(*rehearsal) : started;
  // Before anything can stop the run; they stay among its problems.
  for (const std::string& notice : options.notices) op.Warn(notice);
  ControlSettings settings;
  const bool controlFileFound = ReadSettings(fs, searchPath, options, op, settings);
  op.ShowStartScreen();
  if (record.dryRun) op.PrintLine(kDryRunStart);
  if (!controlFileFound) {
    op.Warn("No control file " + options.controlFileName + " found: using the defaults (" +
            std::to_string(settings.headerLineCount) + " header lines, no ignored names, no board directory)");
  }

  // --diz reads the extract commands of the types that only an archive
  // program unpacks.
  ConversionTable conversionTable;
  if (options.convertArchives || options.diz) {
    conversionTable = LoadConversionTable(fs, op, FindSupportFile(fs, searchPath, "KESTAL.CNV"),
                                          options.convertArchives ? TableUse::kConvert : TableUse::kExtractOnly);
  }
  std::vector<DescriptionRule> rules;
  if (options.autoDescribe) rules = LoadDescriptionRules(fs, FindSupportFile(fs, searchPath, "KESTAL.FDS"));

  record.areas = BuildAreaTable(options, fs, searchPath, settings, op);
  record.position.stage = RunPosition::Stage::kBackups;
  if (!options.noBackup) BackupListings(record.areas, fs, op, record.summary);

  DosServices dos(fs);
  ListingContext ctx{fs, dos, op, {}, settings.boardDirectory, fs.CurrentDirectory(), settings.ignoredFiles};
  ctx.options.autoDescribe = options.autoDescribe;
  ctx.options.noSort = options.noSort;
  ctx.options.convertArchives = options.convertArchives;
  ctx.summary = &record.summary;
  ctx.position = &record.position;
  // Where the unlisted files' descriptions come from, chosen once for the run:
  // what an archive carries first, then the pattern table.
  ArchiveDescriptions archives(conversionTable);
  PatternDescriptions patterns(rules);
  DescriptionChain descriptions;
  if (options.diz) descriptions.Add(archives);
  if (options.autoDescribe) descriptions.Add(patterns);
  if (!options.sortOnly) WorkAreas(ctx, record, conversionTable, descriptions);
  record.position = {RunPosition::Stage::kSorting, nullptr};
  if (!options.noSort) SortListings(ctx, record.areas);
  op.ShowExitScreen();
}

namespace {

// However the run ended, the sysop learns what it did (in a door run on the
// local console only), or why a door could not start.
void ShowWhatTheRunDid(Host& host, RunRecord& record, bool stagesRan) {
  Console& shown = host.door && host.door->logonConsole ? *host.door->logonConsole : host.console;
  DoorHost* door = host.door;
  const bool unshown = door && !door->consoleShown && !door->logonConsole;
  if (door && !door->startFailure.empty()) {
    ShowStartFailure(*door, record.notices, shown, unshown);
  } else if (stagesRan) {
    std::vector<std::string> closing = ClosingLines(record, shown.Notes());
    // A door run whose local screen no terminal shows: the board's log has
    // the lines instead, once the run has come as far as its areas, has
    // something to report, or was stopped by a signal (wherever that came).
    const bool logged = !record.areas.empty() || !shown.Notes().empty() || StoppedBySignal() != 0;
    if (unshown && door->logLine && logged) {
      for (const std::string& closingLine : closing) {
        if (!closingLine.empty()) door->logLine(closingLine);
      }
    }
    // The sysop's terminal says first why the door ended; the log has said
    // so in its own words.
    if (door && !door->endLine.empty()) closing.insert(closing.begin(), {"", door->endLine});
    shown.SetClosingLines(std::move(closing));
  }
  shown.Finish();
}

}  // namespace

int RunProgram(const CommandLine& line, Host& host) {
  Console& console = host.console;
  RunRecord record;
  bool stagesRan = false;
  try {
    console.SetTextWindow(1, 25);
    console.ClearWindow();
    if (line.hostOption == HostOption::kHelp) {
      ShowHelpScreen(console);
      throw RunEnd{};
    }
    stagesRan = true;
    // A dry run: the mode and the stages work on the recording halves,
    // chosen here once.
    std::optional<Host> rehearsed;
    if (line.options.dryRun) {
      record.dryRun = std::make_unique<DryRun>(host.fs, host.commands);
      record.summary.ForDryRun();
      rehearsed.emplace(
          Host{host.env, record.dryRun->fs(), host.console, record.dryRun->commands(), host.clock, host.door});
    }
    Host& used = rehearsed ? *rehearsed : host;
    // The mode is chosen here once; it ends with the stages, before the lines
    // after the run are put together.
    std::unique_ptr<RunMode> mode;
    if (line.options.localMode) {
      mode = std::make_unique<LocalMode>(used);
    } else {
      mode = std::make_unique<DoorMode>(used);
    }
    RunStages(line.options, used.env, used.fs, *mode, record);
  } catch (const RunEnd&) {
  } catch (const std::exception& e) {
    // Not expected: say what happened instead of dying with the terminal in raw mode.
    console.AddNote(std::string("Kestal stopped: ") + e.what());
  }
  ShowWhatTheRunDid(host, record, stagesRan);
  console.Finish();
  const int signal = StoppedBySignal();
  return signal != 0 ? 128 + signal : 0;
}

int RunFromMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ReadCommandLine(arguments);
  // Printed before anything else is set up: the terminal is not taken over.
  if (line.hostOption == HostOption::kVersion) {
    WriteStandardOutput("Kestal " + std::string(versionText) + "\n");
    return 0;
  }
  // From here on Ctrl-C, SIGTERM and SIGHUP stop the run as ESC does.
  ArmStopSignals(true);
  try {
    Environment env = Environment::FromProcess();
    std::unique_ptr<FileSystem> fs = MakeHostFileSystem(env);
    std::unique_ptr<CommandRunner> commands = MakeHostCommandRunner(env);
    std::unique_ptr<Clock> clock = MakeHostClock();
    if (IsDoorRun(line)) return RunDoorFromMain(line, env, *fs, *commands, *clock);
    std::unique_ptr<Console> console = MakeLocalConsole(env);
    Host host{env, *fs, *console, *commands, *clock};
    return RunProgram(line, host);
  } catch (const std::exception& e) {
    WriteStandardError(std::string("Kestal stopped: ") + e.what() + "\n");
  }
  return 0;
}

}  // namespace kestal
