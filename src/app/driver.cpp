#include "app/driver.h"

#include <exception>

#include "app/area_list.h"
#include "app/command_line.h"
#include "app/control_file.h"
#include "app/local_operator.h"
#include "app/screens.h"
#include "app/search_path.h"
#include "convert/conversion_run.h"
#include "convert/conversion_table.h"
#include "listing/area_lock.h"
#include "listing/auto_describe.h"
#include "listing/check.h"
#include "listing/listing_file.h"
#include "listing/sort.h"
#include "platform/dos_services.h"
#include "platform/run_end.h"
#include "platform/standard_streams.h"

namespace kestal {

namespace {

void ShowHelpScreen(Console& console) {
  std::vector<std::string> lines = HelpScreenLines();
  for (size_t i = 0; i + 1 < lines.size(); ++i) console.PrintLine(lines[i]);
  console.Print(lines.back());
  console.WaitKey();
}

// Steps 3 onwards of a run at the local console.
void RunStages(const std::string& tail, Host& host, LocalOperator& op) {
  SearchPath searchPath = buildSearchPath(host.env);

  std::vector<std::string> words;
  splitCommandLine(tail, words);
  const RunOptions options = ReadOptions(words);

  if (!options.localMode) {
    op.Warn("Kestal runs at the local console in this version: start it with /L.");
    op.EndRun();
  }

  ControlSettings settings;
  std::optional<std::string> controlPath = findControlFile(host.fs, searchPath, options.controlFileName);
  ControlFileResult control = readControlFile(host.fs, controlPath, settings);
  if (!settings.boardDirectory.empty()) searchPath.Append(settings.boardDirectory);
  op.SetColours(settings.normalColours, settings.highlightColours);
  if (!control.ok) {
    // Nothing has been touched yet; a guessed setting could damage listings.
    op.Warn(control.error);
    op.Warn("Kestal stopped before touching any file.");
    op.showExitScreen();
  }

  op.showStartBanner();

  ConversionTable conversions;
  if (options.convertArchives) {
    conversions = LoadConversionTable(host.fs, op, findSupportFile(host.fs, searchPath, "KESTAL.CNV"));
  }
  std::vector<DescriptionRule> rules;
  if (options.autoDescribe) {
    rules = LoadDescriptionRules(host.fs, findSupportFile(host.fs, searchPath, "KESTAL.FDS"));
  }

  AreaTable areas = buildAreaTable(options, host.fs, searchPath, settings, op);
  if (!options.noBackup) backupListings(areas, host.fs, op);

  DosServices dos(host.fs);
  ListingContext ctx{host.fs, dos, op, {}, settings.boardDirectory, host.fs.CurrentDirectory(),
                     settings.ignoredFiles};
  ctx.options.autoDescribe = options.autoDescribe;
  ctx.options.noSort = options.noSort;
  ctx.options.convertArchives = options.convertArchives;

  if (!options.sortOnly) {
    ListingTable table;
    for (FileArea& area : areas) {
      if (area.passedOver) continue;
      std::unique_ptr<DirectoryLock> hold = HoldArea(host.fs, op, area, AreaUse::kRewrite);
      if (!hold) continue;
      table.Clear();
      if (CheckArea(ctx, area, table, rules) == AreaCheck::kUnreachable) continue;
      if (options.convertArchives) ConvertArea(ctx, conversions, area, table);
      WriteBackListing(ctx, area, table);
    }
  }
  if (!options.noSort) SortListings(ctx, areas);
  op.showExitScreen();
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, Host& host) {
  Console& console = host.console;
  LocalOperator op(console, host.commands);
  try {
    console.SetTextWindow(1, 25);
    console.ClearWindow();
    const std::string tail = CommandTail(arguments);
    if (tail == "?" || tail == "--HELP") {
      ShowHelpScreen(console);
      throw RunEnd{};
    }
    RunStages(tail, host, op);
  } catch (const RunEnd&) {
  } catch (const std::exception& e) {
    // Not expected: say what happened instead of dying with the terminal in raw mode.
    console.AddNote(std::string("Kestal stopped: ") + e.what());
  }
  console.Finish();
  return 0;
}

int RunFromMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    WriteStandardOutput("Kestal " + std::string(versionText) + "\n");
    return 0;
  }
  try {
    Environment env = Environment::FromProcess();
    std::unique_ptr<FileSystem> fs = MakeHostFileSystem(env);
    std::unique_ptr<CommandRunner> commands = MakeHostCommandRunner(env);
    std::unique_ptr<Clock> clock = MakeHostClock();
    std::unique_ptr<Console> console = MakeLocalConsole(env);
    Host host{env, *fs, *console, *commands, *clock};
    return runProgram(arguments, host);
  } catch (const std::exception& e) {
    WriteStandardError(std::string("Kestal stopped: ") + e.what() + "\n");
  }
  return 0;
}

}  // namespace kestal
