// The fd:N link: a descriptor the board left open, a socket or a terminal.

#include "link/link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "link_fixture.h"

namespace kestal {
namespace {

using testing::Make;

TEST(FdLink, OpenRefusesADescriptorThatIsNotALine) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int closedFd = dup(pipeFds[0]);
  close(closedFd);
  struct Case {
    int fd;
    std::string error;
  } cases[] = {
      {closedFd, "KESTAL_COMM=fd:" + std::to_string(closedFd) + ": descriptor " + std::to_string(closedFd) +
                     " is not open"},
      {pipeFds[0], "KESTAL_COMM=fd:" + std::to_string(pipeFds[0]) + ": descriptor " + std::to_string(pipeFds[0]) +
                       " is open for one direction only; the link needs a socket or a terminal"},
  };
  for (const Case& c : cases) {
    auto link = Make("fd:" + std::to_string(c.fd));
    std::string error;
    EXPECT_FALSE(link->Open(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(link->Carrier());
    char buffer[4];
    EXPECT_EQ(link->Read(buffer, 4, 0), -1);
    EXPECT_FALSE(link->Write("x"));
  }
  close(pipeFds[1]);
}

// An inherited descriptor that is a terminal.
class FdLinkTerminal : public testing::PtyFixture {};

TEST_F(FdLinkTerminal, AnInheritedTerminalIsRawForTheRunAndGivenBack) {
  ExpectRawForTheRunAndGivenBack("fd:" + std::to_string(dup(slave_)));  // the link closes its own
}

}  // namespace
}  // namespace kestal
