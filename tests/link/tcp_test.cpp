// The tcp:HOST:PORT link, connecting to the board.

#include "link/link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "link_fixture.h"

namespace kestal {
namespace {

using testing::Drain;
using testing::Make;
using testing::ReadAll;
using testing::Send;

TEST(TcpLink, ConnectsToTheBoardsPort) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still zero, so the kernel picks a free one; getsockname then writes it
  // back, and that number goes into the link's name.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  auto link = Make("tcp:127.0.0.1:" + port);
  std::string error;
  // The kernel completes the connection from the listen backlog, so Open can succeed in this same
  // thread before accept is called.
  ASSERT_TRUE(link->Open(&error)) << error;
  const int board = accept(listener, nullptr, nullptr);
  ASSERT_GE(board, 0);
  EXPECT_TRUE(link->Write("hello\xff"));
  EXPECT_EQ(Drain(board), "hello\xff");
  // Enter is folded here as on any byte stream: of y, CR, LF the link delivers y and CR.
  Send(board, "y\r\n");
  EXPECT_EQ(ReadAll(*link), "y\r");
  close(board);
  EXPECT_FALSE(link->Carrier());

  // Nobody listens any more.
  close(listener);
  // The listener's port number is used again, so the expected message can name it exactly: the
  // whole setting first, then the system's reason.
  auto refused = Make("tcp:127.0.0.1:" + port);
  EXPECT_FALSE(refused->Open(&error));
  EXPECT_EQ(error, "KESTAL_COMM=tcp:127.0.0.1:" + port + ": cannot connect: Connection refused");
}

}  // namespace
}  // namespace kestal
