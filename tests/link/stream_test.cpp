// What every link on a byte stream does: Enter folded, bytes as they are,
// the carrier, writes that wait; on a socket pair through an fd: link.

#include "link/stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.h"

namespace kestal {
namespace {

using namespace std::string_literals;
using testing::Drain;
using testing::Make;
using testing::ReadAll;
using testing::Send;

TEST(StreamCrFolder, EnterArrivesAsOneCrAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::string delivered;
  } cases[] = {
      {{"a\r\nb"}, "a\rb"},
      {{"a\r\0b"s}, "a\rb"},
      {{"a\r", "\nb"}, "a\rb"},
      {{"a\r", "\0b"s}, "a\rb"},
      {{"\r", "", "\n"}, "\r"},          // an empty read in between changes nothing
      {{"\r\r\n"}, "\r\r"},
      {{"\r\n\n"}, "\r\n"},              // only the LF right after the CR goes
      {{"\r\n\r\n"}, "\r\r"},
      {{"\n\0x"s}, "\n\0x"s},            // LF and NUL on their own stay
      {{"\r", "\r", "\0"s}, "\r\r"},
      {{"\rx\n"}, "\rx\n"},
  };
  for (const Case& c : cases) {
    CrFolder folder;
    std::string got;
    for (std::string read : c.reads) {
      const int n = folder.Fold(read.data(), static_cast<int>(read.size()));
      got.append(read.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, c.delivered) << ::testing::PrintToString(c.reads);
  }
}

// A link on one end of a socket pair; the test is the board's side.
class StreamLinkOnSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    link_ = Make("fd:" + std::to_string(fds[0]));
    std::string error;
    ASSERT_TRUE(link_->Open(&error)) << error;
    linkFd_ = fds[0];
  }
  void TearDown() override {
    link_.reset();
    if (peer_ >= 0) close(peer_);
  }
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }
  std::unique_ptr<Link> link_;
  int linkFd_ = -1;
  int peer_ = -1;
};

TEST_F(StreamLinkOnSocket, BytesGoAsTheyAreAndEnterIsFoldedAcrossReads) {
  EXPECT_TRUE(link_->Carrier());
  EXPECT_EQ(link_->InputFd(), linkFd_);
  EXPECT_TRUE(link_->Write("\x1b[0;1;31m\xff\0\r\n"s));
  EXPECT_EQ(Drain(peer_), "\x1b[0;1;31m\xff\0\r\n"s);

  char buffer[16];
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 30), 0);
  Send(peer_, "a\r");
  EXPECT_EQ(ReadAll(*link_), "a\r");
  Send(peer_, "\n");  // only the folded LF: nothing arrives in time
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 30), 0);
  Send(peer_, "\xff\x03\x13\x11\0"s);
  EXPECT_EQ(ReadAll(*link_), "\xff\x03\x13\x11\0"s);
}

TEST_F(StreamLinkOnSocket, ThePeerClosingLosesTheCarrierForGoodAfterItsLastBytes) {
  Send(peer_, "bye");
  ClosePeer();
  EXPECT_TRUE(link_->Carrier());  // the last keys are still there to read
  char buffer[16];
  ASSERT_EQ(link_->Read(buffer, sizeof buffer, -1), 3);
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, -1), -1);
  EXPECT_FALSE(link_->Carrier());
  EXPECT_FALSE(link_->Write("x"));  // and no SIGPIPE
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 0), -1);
}

TEST_F(StreamLinkOnSocket, CarrierNoticesAHangUpWithoutReading) {
  ClosePeer();
  EXPECT_FALSE(link_->Carrier());
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(StreamLinkOnSocket, AWriteToAClosedPeerFailsWithoutSigpipe) {
  ClosePeer();
  // The first write may still be taken by the kernel; one of a few fails.
  bool failed = false;
  for (int i = 0; i < 5 && !failed; ++i) failed = !link_->Write("data");
  EXPECT_TRUE(failed);
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(StreamLinkOnSocket, AStalledPeerMakesWriteWaitAndGoingAwayEndsIt) {
  const int small = 4096;
  setsockopt(linkFd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::thread board([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ClosePeer();
  });
  // Far more than the buffers hold: Write waits in poll until the peer has gone.
  EXPECT_FALSE(link_->Write(std::string(4 << 20, 'x')));
  board.join();
  EXPECT_FALSE(link_->Carrier());
}

// A peer that stays but reads nothing: the wait is asked about, as it begins
// and then about once a second, and ends when the answer is no.
TEST_F(StreamLinkOnSocket, AStalledPeerIsWaitedForWhileTheWatchAllows) {
  const int small = 4096;
  setsockopt(linkFd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<bool> asked;
  link_->WatchWrites([&asked](bool begins) {
    asked.push_back(begins);
    return asked.size() < 3;
  });
  EXPECT_FALSE(link_->Write(std::string(1 << 20, 'x')));
  EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(StreamLinkOnSocket, TheDescriptorIsKeptFromOutsidePrograms) {
  EXPECT_TRUE(fcntl(linkFd_, F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace kestal
