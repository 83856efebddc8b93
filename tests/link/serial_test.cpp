// The serial:DEVICE link, on the slave side of a pseudo-terminal.

#include "link/stream.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "link_fixture.h"

namespace kestal {
namespace {

using testing::Make;

// A serial device: the link's side of a pseudo-terminal.
class SerialLink : public testing::PtyFixture {};

// The link opens the device by its path, so it has a descriptor of its own beside the fixture's
// slave_.
TEST_F(SerialLink, SerialDeviceIsRawForTheRunAndGivenBack) { ExpectRawForTheRunAndGivenBack("serial:" + name_); }

TEST_F(SerialLink, SerialCarrierIsTheOtherSideOpen) {
  auto link = Make("serial:" + name_);
  std::string error;
  ASSERT_TRUE(link->Open(&error)) << error;
  EXPECT_TRUE(link->Carrier());
  close(master_);
  // Marks the descriptor as closed, so TearDown does not close that number a second time.
  master_ = -1;
  // The line is looked at again once its interval has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(StreamLink::kCarrierLookMs + 5));
  // The carrier is looked at only at intervals, so the sleep above outlasts one by 5 ms; sooner,
  // the earlier answer could still stand.
  EXPECT_FALSE(link->Carrier());
  char buffer[8];
  EXPECT_EQ(link->Read(buffer, sizeof buffer, 0), -1);
  EXPECT_FALSE(link->Write("x"));
}

TEST_F(SerialLink, SerialHangUpEndsAWaitingRead) {
  auto link = Make("serial:" + name_);
  std::string error;
  ASSERT_TRUE(link->Open(&error)) << error;
  // The pause of 100 ms lets the main thread reach its read first, so that the hang-up meets a
  // read already waiting.
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(master_);
    master_ = -1;
  });
  // Waits without limit, so only the hang-up can end it.
  char buffer[8];
  EXPECT_EQ(link->Read(buffer, sizeof buffer, -1), -1);
  // The thread writes master_, which TearDown reads, so it has to be finished before the test
  // ends.
  caller.join();
}

TEST_F(SerialLink, SerialRefusesWhatIsNotATerminal) {
  struct Case {
    std::string device;
    std::string error;
  } cases[] = {
      {"/dev/null", "KESTAL_COMM=serial:/dev/null: /dev/null is not a terminal device"},
      {"/nonexistent/ttyS9", "KESTAL_COMM=serial:/nonexistent/ttyS9: cannot open /nonexistent/ttyS9: No such file or directory"},
  };
  // Making the link succeeds for both devices; Open refuses them, one opened but no terminal, the
  // other not to be opened at all.
  for (const Case& c : cases) {
    auto link = Make("serial:" + c.device);
    std::string error;
    EXPECT_FALSE(link->Open(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(link->Carrier());
  }
}

}  // namespace
}  // namespace kestal
