// DOOR.SYS, the kind a file of another name is taken for, and the status rows
// made from it. The first byte sets the time of day at the start; the rest is
// the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/door_sys.h"
#include "door/drop_file_choice.h"
#include "door/status_line.h"
#include "support/door_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  kestal::testing::DoorFixture f;
  f.Caller();
  f.clock.seconds = data[0] * 340.0;
  if (f.clock.seconds >= 86400) f.clock.seconds -= 86400;
  kestal::DoorState& state = f.door.state;
  kestal::ParseDoorSys(bytes, state);
  kestal::DropFileKindOfContent(bytes);
  state.startMinute = static_cast<int16_t>(f.clock.seconds / 60);

  // DOOR.SYS never names the caller's line: it comes from the host's setting.
  if (state.link.kind != kestal::DropFileLink::Kind::kNone) abort();
  if (state.portNumber < -1 || state.portNumber > 3) abort();
  if ((state.portNumber == -1) != (state.comPort == "COM0")) abort();
  if (state.graphics != "" && state.graphics != "0" && state.graphics != "1") abort();
  if (state.node < 0 || state.node > kestal::kMaxNode) abort();
  if (!state.minutesText.empty() && (state.minutesText[0] == '-' || state.minutesText.size() > 10)) abort();
  if (kestal::StatusNameRow(state).size() != 80) abort();
  f.Ends([&] {
    kestal::DrawStatusLine(f.door);
    kestal::RefreshTimeLeft(f.door);
  });
  if (kestal::StatusTimeRow(state.timeLeft).size() != 80) abort();
  return 0;
}
