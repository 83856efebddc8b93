#include "door/door_start.h"

#include <cmath>

#include "door/carrier.h"
#include "door/drop_file.h"
#include "door/dual_output.h"
#include "door/key_input.h"
#include "door/status_line.h"
#include "platform/dos_text.h"

namespace kestal {

namespace {

// A local log-on shows the door on the terminal the sysop started it from,
// unless KESTAL_CONSOLE named one; the outside programs then write there too.
void TakeLocalLogonConsole(DoorContext& door) {
  if (!IsLocal(door.state) || !door.localLogonConsole) return;
  std::unique_ptr<Console> console = door.localLogonConsole();
  if (!console) return;
  console->SetTextWindow(1, 25);
  console->ClearWindow();
  door.driver.UseConsole(*console);
  door.ownedConsole = std::move(console);
  door.consoleShown = true;
  door.commands.SetChildTerminal({});
}

void NoDriverPresent(DoorContext& door) {
  Console& console = door.console();
  console.ClearWindow();
  std::vector<std::string> lines = {
      "",
      "",
      std::string(32, ' ') + "ATTENTION!",
      "",
      "  There is no fossil driver present, or you may not have set it up properly.",
      "  This program requires a Fossil driver (ie: X00.SYS) to run.",
      "  Install one per instructions provided with Fossil driver and reboot.",
      "",
  };
  // What the host says about the link, for the sysop who has to mend it.
  if (!door.driver.LinkError().empty()) lines.push_back("  " + door.driver.LinkError());
  ConsoleOnlyLines(door, lines);
  EndDoor(door);
}

}  // namespace

bool DoorFileExists(FileSystem& fs, const std::string& name) {
  if (name.empty() || !fs.FileExists(name)) return false;
  ReadResult file = fs.ReadFile(name);
  if (!file.ok) return false;
  if (file.data.empty()) {
    fs.DeleteFile(name);
    return false;
  }
  return true;
}

void ReadDoorConfig(DoorContext& door, const std::string& name) {
  Console& console = door.console();
  console.ClearWindow();
  ReadResult file;
  if (DoorFileExists(door.fs, name)) file = door.fs.ReadFile(name);
  if (!file.ok) {
    console.Locate(8, 13);
    ConsoleOnlyLines(door, {"Could not find configuration file.  Exiting back to BBS!"});
    console.Flush();
    door.clock.Sleep(4);
    EndDoor(door);
  }
  DosTextReader reader(file.data);
  reader.ReadLine(door.state.boardDirectory);
  reader.ReadLine(door.state.boardName);
}

void DoorStart(DoorContext& door) {
  door.console().ClearWindow();
  ReadDropFile(door);
  TakeLocalLogonConsole(door);
  door.state.startMinute =
      static_cast<int16_t>(std::nearbyint(door.clock.SecondsSinceMidnight() / 60.0));
  WatchOutputWaits(door);
  if (door.driver.Initialise(door.state.portNumber) != SerialDriver::kPresent) NoDriverPresent(door);
  CheckCarrier(door);
  DrawStatusLine(door);
  DoorClearScreen(door);
}

}  // namespace kestal
