#include "door/carrier.h"

namespace kestal {

bool IsLocal(const DoorState& state) { return state.comPort == "COM0"; }

void CheckCarrier(DoorContext& door) {
  if (IsLocal(door.state)) return;
  if (door.driver.Status(door.state.portNumber) & SerialDriver::kCarrier) return;
  door.endReason = DoorEnd::kCarrierLost;
  Console& console = door.console();
  console.SetTextWindow(1, 25);
  console.ClearWindow();
  console.NewLine();
  console.NewLine();
  ConsoleOnlyLines(door, {std::string(20, ' ') + "Carrier lost -- Returning to the BBS."});
  console.Flush();
  door.clock.Sleep(2);
  console.ClearWindow();
  EndDoor(door);
}

}  // namespace kestal
