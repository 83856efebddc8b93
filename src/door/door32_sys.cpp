#include "door/door32_sys.h"

#include "door/drop_file.h"
#include "door/drop_file_values.h"

namespace kestal {

namespace {

constexpr int kLocal = 0;
constexpr int kSerial = 1;
constexpr int kTelnet = 2;
constexpr int kAnsiEmulation = 1;
constexpr int kLastEmulation = 4;

}  // namespace

void ParseDoor32Sys(std::string_view bytes, DoorState& state) {
  const DropFileLines lines(bytes);
  const std::optional<long long> comm = lines.Number(1, kLocal, kTelnet);
  const std::optional<long long> speed = lines.Number(3, 0, 999999999);
  std::string_view kind = "Local";
  state.comPort.clear();
  state.link = {};
  if (comm == kLocal) {
    state.comPort = "COM0";
  } else if (comm) {
    // The caller's line is the descriptor, not a COM port: the first port
    // stands for it, as a board's serial door sees it.
    state.comPort = "COM1";
    state.link.kind = *comm == kSerial ? DropFileLink::Kind::kSerial : DropFileLink::Kind::kTelnet;
    state.link.handle = lines.Text(2);
    kind = *comm == kSerial ? "Serial" : "Telnet";
  }
  state.portNumber = PortNumberOf(state.comPort);
  state.baudText = SpeedText(speed, kind);
  TakeCallerName(lines.Text(6), state);
  state.minutesText = MinutesText(lines.Number(9, 0, kMaxMinutes));
  const std::optional<long long> emulation = lines.Number(10, 0, kLastEmulation);
  state.graphics = std::string(emulation ? (*emulation >= kAnsiEmulation ? "1" : "0") : "");
  state.node = static_cast<int>(lines.Number(11, 0, kMaxNode).value_or(0));
  // Not in the file: the chat greets the caller as from the sysop.
  state.sysopFirstName = "Sysop";
}

}  // namespace kestal
