// The drop file DORINFO1.DEF, and the status rows and the caller's time made
// from it. The first two bytes set the time of day at the start and the
// minutes that pass before the status line is drawn; the rest is the file.
#include <cstdint>
#include <cstdlib>

#include "door/drop_file.h"
#include "door/status_line.h"
#include "support/door_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  kestal::testing::DoorFixture f;
  f.Caller();
  f.clock.seconds = data[0] * 340.0;  // 0:00 to 24:05, past midnight included
  if (f.clock.seconds >= 86400) f.clock.seconds -= 86400;
  kestal::DoorState& state = f.door.state;
  kestal::ParseDropFile(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), state);
  state.startMinute = static_cast<int16_t>(f.clock.seconds / 60);

  if (state.portNumber < -1 || state.portNumber > 3 || state.graphics == "2" || state.baudText == "0 BAUD") abort();
  if (kestal::StatusNameRow(state).size() != 80) abort();
  f.clock.Advance(data[1] * 60.0);
  f.Ends([&] {
    kestal::DrawStatusLine(f.door);
    kestal::RefreshTimeLeft(f.door);
  });
  if (kestal::StatusTimeRow(state.timeLeft).size() != 80) abort();
  return 0;
}
