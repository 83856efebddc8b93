// The link chosen from its setting, and the wait for input on several.

#include "link/link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link_fixture.h"

namespace kestal {
namespace {

using testing::Send;

// Making a link only parses its setting. The device and descriptors named here need not exist,
// because they are first looked at by Open.
TEST(LinkMake, SettingsNameTheTransports) {
  // The empty setting is accepted too. An IPv6 address stands in brackets, so that its own colons
  // are not taken for the one before the port; 65535 is the highest port.
  for (const char* good : {"", "stdio", "telnet:5", "fd:0", "tcp:127.0.0.1:23", "tcp:[::1]:2323",
                           "tcp:localhost:65535", "serial:/dev/ttyS0"}) {
    std::string error;
    EXPECT_TRUE(MakeLink(good, &error)) << good << ": " << error;
  }
  // The colon decides which message comes: "telnet" names no link at all, while "telnet:" is known
  // and lacks its number. Ports 0 and 65536 lie just outside the accepted range.
  struct Case {
    const char* setting;
    const char* error;
  } bad[] = {
      {"modem", "KESTAL_COMM=modem names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"STDIO", "KESTAL_COMM=STDIO names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"telnet", "KESTAL_COMM=telnet names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"telnet:", "KESTAL_COMM=telnet:: \"\" is not a descriptor number"},
      {"telnet:x3", "KESTAL_COMM=telnet:x3: \"x3\" is not a descriptor number"},
      {"fd:-1", "KESTAL_COMM=fd:-1: \"-1\" is not a descriptor number"},
      {"fd:99999999999", "KESTAL_COMM=fd:99999999999: \"99999999999\" is not a descriptor number"},
      {"tcp:host", "KESTAL_COMM=tcp:host: give the board's door port as tcp:HOST:PORT"},
      {"tcp::23", "KESTAL_COMM=tcp::23: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:0", "KESTAL_COMM=tcp:host:0: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:65536", "KESTAL_COMM=tcp:host:65536: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:telnet", "KESTAL_COMM=tcp:host:telnet: give the board's door port as tcp:HOST:PORT"},
      {"serial:", "KESTAL_COMM=serial:: give the device as serial:DEVICE"},
  };
  for (const Case& c : bad) {
    std::string error;
    EXPECT_FALSE(MakeLink(c.setting, &error)) << c.setting;
    EXPECT_EQ(error, c.error);
  }
}

TEST(LinkWaitForInput, AnswersTheFirstDescriptorWithNewsOrTimesOut) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  const int fds[] = {-1, a[0], b[0]};
  // The entry of -1 is passed over, and with no news on the others the wait ends after 20 ms with
  // -1.
  EXPECT_EQ(WaitForInput(fds, 20), -1);
  Send(b[1], "x");
  // The answer is an index into fds, not a descriptor. A timeout of -1 waits without limit.
  EXPECT_EQ(WaitForInput(fds, -1), 2);
  close(a[1]);  // a hang-up is news too
  // The byte on b is still unread, so both lines have news and the lower index wins.
  EXPECT_EQ(WaitForInput(fds, 0), 1);
  for (int fd : {a[0], b[0], b[1]}) close(fd);
}

}  // namespace
}  // namespace kestal
