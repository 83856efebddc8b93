#pragma once

// What the door layer's operations share for one door run: the DoorState, the
// serial-driver services with the local console behind them, the clock, and the
// host's settings for the local screen. Every door operation takes it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "door/serial_driver.h"
#include "host/clock.h"
#include "host/command_runner.h"
#include "host/file_system.h"
#include "screen/console.h"

namespace kestal {

class LineEditor;

// Why a door run ended, told on the sysop's terminal after the run.
enum class DoorEnd { kUnknown, kDone, kSysop, kCarrierLost, kOutOfTime, kInactive };

struct DoorContext {
  DoorContext(SerialDriver& driver, FileSystem& fs, Clock& clock, CommandRunner& commands)
      : driver(driver), fs(fs), clock(clock), commands(commands) {}

  DoorState state;
  SerialDriver& driver;
  FileSystem& fs;
  Clock& clock;
  CommandRunner& commands;

  // Kestal's version, for the sysop's notice (Alt-F1).
  std::string versionText;
  // A terminal shows the local screen.
  bool consoleShown = false;
  // KESTAL_CONSOLE named the local screen's device explicitly: only there may
  // the sysop's shell run, never on a console that a caller might sit behind.
  bool shellAllowed = false;
  // Where the lines of console-only messages are also written while no
  // terminal shows the local screen (the board's log: standard error). Empty:
  // nowhere (standard error is the caller's terminal).
  std::function<void(std::string_view)> logLine;
  // The console of a local log-on (the terminal of standard input and output),
  // made once the drop file says COM0; it answers nullptr when there is none.
  // Not set when the host's settings chose the local screen themselves.
  std::function<std::unique_ptr<Console>()> localLogonConsole;
  // The console that a local log-on put in place of the first.
  std::unique_ptr<Console> ownedConsole;
  // The drop file the command line or the host's settings name (a host path
  // or a DOS path); empty: the board directory's is read.
  std::string dropFileName;
  // Makes the link on the descriptor a drop file names (`label` says where it
  // came from, for messages). Empty: the host's setting chose the link, and it
  // stays.
  std::function<std::unique_ptr<Link>(DropFileLink::Kind kind, int fd, const std::string& label)> linkFromDropFile;
  // The lines of a start-up that failed, kept for the normal screen after the
  // run; empty while the start has not failed.
  std::vector<std::string> startFailure;

  // Bytes from the caller read ahead of the key they belong to (the rest of a
  // cursor or function key's sequence, or what came after it).
  std::string callerBytes;

  // What waits for an answer, shown again after the sysop's chat or shell has
  // written over it: the stage's question (set by the operator that asks),
  // then the line typed so far at the line editor; or, at the "More?"
  // prompt, the prompt alone.
  std::function<void()> showQuestion;
  const LineEditor* typing = nullptr;
  bool atMorePrompt = false;

  DoorEnd endReason = DoorEnd::kUnknown;

  // How a stop signal noticed in one of the door's waits ends the run (the
  // operator's farewell); unset: straight back to the board.
  std::function<void()> stopForSignal;

  Console& console() { return driver.LocalConsole(); }
};

// Lines written to the local console only (nothing is transmitted), each with a
// line end; also to the log (without leading blanks, empty lines left out)
// while no terminal shows the local screen.
void ConsoleOnlyLines(DoorContext& door, const std::vector<std::string>& lines);

// Sends what waits for the caller, draws the local screen and waits `seconds`.
void DoorPause(DoorContext& door, int seconds);

// Sends what waits for the caller and draws the local screen: before every wait.
void FlushBothSides(DoorContext& door);

// Ends the door run (the last words are on the screen).
[[noreturn]] void EndDoor(DoorContext& door);

// Ends a door run that could not start, after its message (`lines`, written
// as ConsoleOnlyLines does) and its wait: the lines are kept for the normal
// screen after the run. `clearAfterWait`: the screen is cleared after the wait.
[[noreturn]] void FailStart(DoorContext& door, const std::vector<std::string>& lines, int waitSeconds,
                            bool clearAfterWait = false);

// The line that tells the sysop why the door ended; empty when nothing says.
std::string DoorEndLine(DoorEnd reason, const std::string& boardName);

}  // namespace kestal
