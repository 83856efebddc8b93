/*
 * Holds the output and exit steps that the door's operations share. Text for the sysop goes to the
 * local console and, when no terminal shows it, to the log as well. Exits pass through EndDoor,
 * which flushes both sides and then throws RunEnd, so whatever must outlast the run, such as
 * startFailure or endReason, has to be set before it is called.
 */
#include "door/door_context.h"

#include "door/carrier.h"
#include "host/run_end.h"

namespace kestal {

void ConsoleOnlyLines(DoorContext& door, const std::vector<std::string>& lines) {
  Console& console = door.console();
  for (const std::string& line : lines) console.PrintLine(line);
  if (door.consoleShown || !door.logLine) return;
  // The log gets the words without the screen's layout.
  for (const std::string& line : lines) {
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) door.logLine(line.substr(start));
  }
}

void FlushBothSides(DoorContext& door) {
  door.console().Flush();
  // A failed flush is no proof of a lost line: CheckCarrier asks the driver, and the wait goes on
  // if the carrier is still up.
  if (!door.driver.Flush(door.state.portNumber)) CheckCarrier(door);
}

void DoorPause(DoorContext& door, int seconds) {
  FlushBothSides(door);
  door.clock.Sleep(seconds);
}

void FailStart(DoorContext& door, const std::vector<std::string>& lines, int waitSeconds, bool clearAfterWait) {
  Console& console = door.console();
  ConsoleOnlyLines(door, lines);
  console.Flush();
  if (waitSeconds > 0) door.clock.Sleep(waitSeconds);
  if (clearAfterWait) console.ClearWindow();
  for (const std::string& line : lines) {
    if (line.find_first_not_of(' ') != std::string::npos) door.startFailure.push_back(line);
  }
  EndDoor(door);
}

void EndDoor(DoorContext& door) {
  // Flushes the driver directly and ignores its result, because FlushBothSides could call
  // CheckCarrier, which would come back here on a lost line.
  door.driver.Flush(door.state.portNumber);
  door.console().Flush();
  throw RunEnd{};
}

std::string DoorEndLine(DoorEnd reason, const std::string& boardName) {
  switch (reason) {
    case DoorEnd::kDone:
      return "Door ended: the caller is back at " + boardName + ".";
    case DoorEnd::kSysop:
      return "Door ended: the sysop sent the caller back to " + boardName + " (F8).";
    case DoorEnd::kCarrierLost:
      return "Door ended: carrier lost, the caller has gone.";
    case DoorEnd::kOutOfTime:
      return "Door ended: the caller is out of time.";
    case DoorEnd::kInactive:
      return "Door ended: user inactivity timeout.";
    case DoorEnd::kUnknown:
      break;
  }
  return {};
}

}  // namespace kestal
