#include "door/door_sys.h"

#include "door/drop_file.h"
#include "door/drop_file_values.h"
#include "host/ascii.h"

namespace kestal {

void ParseDoorSys(std::string_view bytes, DoorState& state) {
  const DropFileLines lines(bytes);
  // "COM1:" is the port COM1; boards write it in either case.
  std::string port = UpperAscii(lines.Text(1));
  if (!port.empty() && port.back() == ':') port.pop_back();
  state.comPort = port;
  state.portNumber = PortNumberOf(state.comPort);
  state.link = {};
  state.baudText = SpeedText(lines.Number(2, 0, 999999999), "Local");
  state.node = static_cast<int>(lines.Number(4, 0, kMaxNode).value_or(0));
  TakeCallerName(lines.Text(10), state);
  state.minutesText = MinutesText(lines.Number(19, 0, kMaxMinutes));
  const std::string graphics = UpperAscii(lines.Text(20));
  state.graphics = std::string(graphics == "GR" ? "1" : graphics.empty() ? "" : "0");
  // Not reliably in the file: the chat greets the caller as from the sysop.
  state.sysopFirstName = "Sysop";
}

}  // namespace kestal
