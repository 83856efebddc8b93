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
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace kestal {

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

}  // namespace kestal
