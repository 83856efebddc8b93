#include "door/door_start.h"

#include <climits>
#include <cmath>
#include <limits>

#include "door/carrier.h"
#include "door/drop_file_choice.h"
#include "door/drop_file_values.h"
#include "door/dual_output.h"
#include "door/key_input.h"
#include "door/status_line.h"
#include "host/dos_text.h"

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

// DOOR32.SYS names the caller's line itself, unless the host's setting chose
// the link (then there is no maker, and that link stays).
void TakeDropFileLink(DoorContext& door) {
  const DropFileLink& link = door.state.link;
  if (link.kind == DropFileLink::Kind::kNone || !door.linkFromDropFile) return;
  const std::string kind = link.kind == DropFileLink::Kind::kTelnet ? "telnet" : "serial";
  if (link.handle.empty()) {
    door.driver.UseLink(nullptr, link.source + " names no handle for its " + kind + " line");
    return;
  }
  const std::string label = link.source + " names " + kind + " handle " + link.handle;
  const std::optional<long long> fd =
      link.handle.find_first_not_of("0123456789") == std::string::npos ? WholeNumber(link.handle) : std::nullopt;
  if (!fd || *fd > INT_MAX) {
    door.driver.UseLink(nullptr, label + ", which is no descriptor number");
    return;
  }
  door.driver.UseLink(door.linkFromDropFile(link.kind, static_cast<int>(*fd), label), label + ": no such line");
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
  FailStart(door, lines, 0);
}

}  // namespace

void ReadDoorConfig(DoorContext& door, const std::string& name) {
  Console& console = door.console();
  console.ClearWindow();
  const std::optional<ReadResult> file = ReadDoorFile(door.fs, name, std::numeric_limits<uint64_t>::max());
  if (!file || !file->ok) {
    console.Locate(8, 13);
    FailStart(door, {"Could not find configuration file.  Exiting back to BBS!"}, 4);
  }
  DosTextReader reader(file->data);
  reader.ReadLine(door.state.boardDirectory);
  reader.ReadLine(door.state.boardName);
}

void DoorStart(DoorContext& door) {
  door.console().ClearWindow();
  ReadDropFile(door);
  TakeDropFileLink(door);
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
