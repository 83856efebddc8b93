#include "app/driver.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

namespace kestal {
namespace {

using testing::FakeClock;
using testing::FakeOperator;
using testing::MemoryFileSystem;
using testing::RecordingCommands;

// A control file that names the board directory C:\BBS and no header lines.
const char kControlFile[] = "C:\\BBS\r\nBoard\r\nx\r\n0\r\n0\r\n7,0,0\r\n0,7,0\r\n---\r\n";

// The stages in the order the run meets them, one word each: a support file
// read, a screen shown, a stage heading.
using StageLog = std::vector<std::string>;

// The last component of a DOS path, in capitals.
std::string FileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Records the reads of the run's support files.
class StageFileSystem : public MemoryFileSystem {
 public:
  explicit StageFileSystem(StageLog& log) : log_(log) {}
  ReadResult ReadFile(const std::string& path) override {
    const std::string name = FileName(path);
    if (name == "FLSEARCH.CTL") {
      log_.push_back("area list");
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".CTL") == 0) {
      log_.push_back("control file");
    }
    if (name == "KESTAL.CNV") log_.push_back("conversion table");
    if (name == "KESTAL.FDS") log_.push_back("description table");
    return MemoryFileSystem::ReadFile(path);
  }

 private:
  StageLog& log_;
};

// Records the start and exit screens and the stage headings (of the areas by
// their last directory), each stage once where it shows several in a row.
class StageOperator : public FakeOperator {
 public:
  StageOperator(StageLog& log, bool doorMode) : FakeOperator(doorMode), log_(log) {}
  void ShowStartScreen() override {
    Log("start screen");
    FakeOperator::ShowStartScreen();
  }
  void ShowHeading(const std::string& text) override {
    Log(Stage(text));
    FakeOperator::ShowHeading(text);
  }
  [[noreturn]] void ShowExitScreen() override {
    Log("exit screen");
    FakeOperator::ShowExitScreen();
  }

 private:
  static std::string Stage(const std::string& heading) {
    const struct {
      const char* prefix;
      const char* stage;
    } kHeadings[] = {
        {"Getting File Areas", "area table"},
        {"Backing up ", "backup "},
        {"Getting File Names from FILES.BBS for ", "check "},
        {"Checking for Existence of Files & Duplicates in ", "check "},
        {"Sorting FILES.BBS in ", "sort "},
    };
    for (const auto& h : kHeadings) {
      const std::string prefix = h.prefix;
      if (heading.rfind(prefix, 0) != 0) continue;
      std::string stage = h.stage;
      if (stage.back() == ' ') {
        std::string area = heading.substr(prefix.size());
        if (area.size() > 10 && area.compare(area.size() - 10, 10, "\\FILES.BBS") == 0) area.resize(area.size() - 10);
        stage += FileName(area);
      }
      return stage;
    }
    return heading;
  }
  void Log(const std::string& stage) {
    if (log_.empty() || log_.back() != stage) log_.push_back(stage);
  }
  StageLog& log_;
};

// Hands out the operator; in a door run it records the door start, with the
// control file's name as the door layer gets it.
class StageMode : public RunMode {
 public:
  StageMode(StageLog& log, Operator& op) : log_(log), op_(op) {}
  Operator& Start(const RunOptions& options) override {
    if (op_.IsDoorMode()) log_.push_back("door start " + options.controlFileName);
    return op_;
  }

 private:
  StageLog& log_;
  Operator& op_;
};

// A board of two areas, ONE and TWO, each with a listing of its one file, and
// its support files on the search path.
class DriverStages : public ::testing::Test {
 protected:
  DriverStages() : fs(log) {
    fs.AddFile("C:\\BBS\\KESTAL.CTL", kControlFile);
    fs.AddFile("C:\\BBS\\KESTAL.CNV", "");
    fs.AddFile("C:\\BBS\\KESTAL.FDS", "");
    for (const char* area : {"ONE", "TWO"}) {
      fs.AddFile(std::string("C:\\FILES\\") + area + "\\A.ZIP", "zip");
      fs.AddFile(std::string("C:\\FILES\\") + area + "\\FILES.BBS", "A.ZIP  An archive\r\n");
    }
    AreaList("C:\\FILES\\ONE\r\nC:\\FILES\\TWO\r\n");
    env.Set("KESTAL_PATH", "C:\\BBS");
  }

  void AreaList(const std::string& text) { fs.AddFile("C:\\BBS\\FLSEARCH.CTL", text); }

  // Runs the stages of `arguments` with /L (or as a door); the run must end
  // at the exit screen.
  StageLog Run(std::vector<std::string> arguments, bool doorMode = false, int escAfter = -1) {
    if (!doorMode) arguments.push_back("/L");
    const CommandLine line = ReadCommandLine(arguments);
    StageOperator op(log, doorMode);
    if (escAfter >= 0) op.EscAfter(escAfter);
    StageMode mode(log, op);
    RunRecord record;
    EXPECT_THROW(RunStages(line.options, env, fs, mode, record), RunEnd);
    EXPECT_TRUE(op.exited);
    return log;
  }

  StageLog log;
  StageFileSystem fs;
  Environment env;
};

TEST_F(DriverStages, OptionsChooseWhichStagesRunButNeverTheirOrder) {
  const StageLog configured = {"control file", "start screen", "area list", "area table"};
  auto after = [&configured](std::vector<std::string> stages) {
    StageLog all = configured;
    all.insert(all.end(), stages.begin(), stages.end());
    all.push_back("exit screen");
    return all;
  };
  const struct {
    std::vector<std::string> arguments;
    StageLog stages;
  } cases[] = {
      {{}, after({"backup ONE", "backup TWO", "check ONE", "check TWO", "sort ONE", "sort TWO"})},
      {{"/S"}, after({"backup ONE", "backup TWO", "sort ONE", "sort TWO"})},
      {{"/X"}, after({"backup ONE", "backup TWO", "check ONE", "check TWO"})},
      {{"/S", "/X"}, after({"backup ONE", "backup TWO"})},
      {{"/N"}, after({"check ONE", "check TWO", "sort ONE", "sort TWO"})},
      {{"/S", "/X", "/N"}, after({})},
      {{"/C", "/A", "/S", "/X"},
       {"control file", "start screen", "conversion table", "description table", "area list", "area table",
        "backup ONE", "backup TWO", "exit screen"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    log.clear();
    EXPECT_EQ(Run(c.arguments), c.stages);
  }
}

TEST_F(DriverStages, ADoorStartsBeforeTheControlFileIsRead) {
  fs.AddFile("C:\\BBS\\MY.CTL", *fs.Contents("C:\\BBS\\KESTAL.CTL"));
  for (const char* name : {"KESTAL.CTL", "MY.CTL"}) {
    SCOPED_TRACE(name);
    log.clear();
    std::vector<std::string> arguments = {"/S", "/X", "/N"};
    if (std::string(name) != "KESTAL.CTL") arguments.push_back(name);
    EXPECT_EQ(Run(arguments, true), (StageLog{"door start " + std::string(name), "control file", "start screen",
                                              "area list", "area table", "exit screen"}));
  }
}

TEST_F(DriverStages, AnEmptyAreaTableGoesStraightToTheExitScreen) {
  AreaList("");
  EXPECT_EQ(Run({}), (StageLog{"control file", "start screen", "area list", "area table", "exit screen"}));
}

TEST_F(DriverStages, EscWhileTheAreaListIsReadEndsTheRunBeforeAnyBackup) {
  // The first area is read; ESC comes before the second.
  EXPECT_EQ(Run({}, false, 1), (StageLog{"control file", "start screen", "area list", "area table", "exit screen"}));
  EXPECT_EQ(fs.Contents("C:\\FILES\\ONE\\FILES.BAK"), std::nullopt);
}

// --dry-run is chosen in RunProgram, once: the run goes through every stage
// to its exit screen, and nothing reaches the file system or the command
// runner beneath.
TEST_F(DriverStages, ADryRunWritesNothingAndRunsNothing) {
  fs.AddFile("C:\\FILES\\ONE\\NEW.TXT", "new");
  fs.AddFile("C:\\FILES\\TWO\\FILES.BBS", "Z.ZIP  Last\r\n\r\nA.ZIP  First\r\nA.ZIP  Again\r\n");
  const std::optional<std::string> one = fs.Contents("C:\\FILES\\ONE\\FILES.BBS");
  const std::optional<std::string> two = fs.Contents("C:\\FILES\\TWO\\FILES.BBS");
  RecordingCommands commands;
  FakeClock clock;
  std::unique_ptr<Console> console = MakeMemoryConsole();
  Host host{env, fs, *console, commands, clock};
  EXPECT_EQ(RunProgram(ReadCommandLine({"/L", "/C", "--dry-run"}), host), 0);
  EXPECT_EQ(console->screen().RowText(1).rfind("Thank you for using Kestal", 0), 0u);
  EXPECT_EQ(log, (StageLog{"control file", "conversion table", "area list"}));
  for (const char* area : {"ONE", "TWO"}) {
    EXPECT_EQ(fs.Contents(std::string("C:\\FILES\\") + area + "\\FILES.BAK"), std::nullopt) << area;
    EXPECT_EQ(fs.Contents(std::string("C:\\FILES\\") + area + "\\KSTS.TMP"), std::nullopt) << area;
  }
  EXPECT_EQ(fs.Contents("C:\\FILES\\ONE\\FILES.BBS"), one);
  EXPECT_EQ(fs.Contents("C:\\FILES\\TWO\\FILES.BBS"), two);
  EXPECT_TRUE(commands.lines.empty());
}

TEST(DriverHelp, TheHelpScreenComesBeforeAnythingElse) {
  StageLog log;
  StageFileSystem fs(log);
  fs.AddFile("C:\\KESTAL.CTL", kControlFile);
  fs.AddFile("C:\\FLSEARCH.CTL", "C:\\FILES\\ONE\r\n");
  RecordingCommands commands;
  FakeClock clock;
  // Without /L too: a door run's help is the local console's, and no door starts.
  for (const char* tail : {"?", "/?"}) {
    SCOPED_TRACE(tail);
    std::unique_ptr<Console> console = MakeMemoryConsole();
    Host host{Environment(), fs, *console, commands, clock};
    EXPECT_EQ(RunProgram(ReadCommandLine({tail}), host), 0);
    EXPECT_EQ(console->screen().RowText(4).rfind("Command line options", 0), 0u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(commands.lines.empty());
  }
}

}  // namespace
}  // namespace kestal
