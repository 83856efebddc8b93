/*
 * Polls for the two outside events that cut a run short, a lost line and a stop signal. A lost
 * line leaves through EndDoor, which throws, so code after CheckCarrier runs only for a local
 * log-on or with the carrier up.
 */
#include "door/carrier.h"

#include "door/sysop.h"
#include "host/stop_signal.h"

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

void CheckStopSignal(DoorContext& door) {
  if (PendingStopSignal() == 0) return;
  if (door.stopForSignal) {
    // The handler is moved out and cleared before the call, so a check made from within it cannot
    // start it a second time.
    std::function<void()> stop = std::move(door.stopForSignal);
    door.stopForSignal = nullptr;
    stop();
  }
  AcknowledgeStopSignal();
  ReturnToBbs(door);
}

}  // namespace kestal
