// The stdio link: standard input and output, pipes or a terminal.

#include "link/link.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "link_fixture.h"

namespace kestal {
namespace {

using testing::Drain;
using testing::Make;
using testing::ReadAll;
using testing::Send;

// Standard input and output put on other descriptors for one test, and put
// back, so that the test program's own output is unharmed.
class StdioSwap {
 public:
  StdioSwap(int input, int output) : savedIn_(dup(STDIN_FILENO)), savedOut_(dup(STDOUT_FILENO)) {
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
  }
  ~StdioSwap() {
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedIn_);
    close(savedOut_);
  }

 private:
  int savedIn_;
  int savedOut_;
};

TEST(StdioLink, PipesCarryTheBytesAndAGoneReaderIsALostCarrier) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string got, sent;
  bool writeAfterClose = true;
  {
    StdioSwap swap(in[0], out[1]);
    auto link = Make("stdio");
    std::string error;
    ASSERT_TRUE(link->Open(&error));
    Send(in[1], "key\r\n");
    got = ReadAll(*link);
    link->Write("screen\r\n");
    sent = Drain(out[0]);
    close(out[0]);  // the board has gone: a write must not end the process
    writeAfterClose = link->Write("more");
    link->Release();
  }
  EXPECT_EQ(got, "key\r");
  EXPECT_EQ(sent, "screen\r\n");
  EXPECT_FALSE(writeAfterClose);

  std::string error;
  bool opened = true;
  {
    StdioSwap swap(in[1], out[1]);  // standard input the wrong way round
    opened = Make("stdio")->Open(&error);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, "KESTAL_COMM=stdio: standard input and output are not open for the caller's line");
  for (int fd : {in[0], in[1], out[1]}) close(fd);
}

// A blocking pipe to a board that reads nothing: the write is still watched,
// through a descriptor of the link's own; the board's stays blocking.
TEST(StdioLink, AWriteToAPipeNobodyReadsIsWatched) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  int looks = 0;
  bool written = true;
  {
    StdioSwap swap(in[0], out[1]);
    auto link = Make("stdio");
    std::string error;
    ASSERT_TRUE(link->Open(&error));
    link->WatchWrites([&looks](bool) { return ++looks < 2; });
    written = link->Write(std::string(1 << 20, 'x'));
    EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(looks, 2);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// Standard input and output on a terminal.
class StdioLinkTerminal : public testing::PtyFixture {};

TEST_F(StdioLinkTerminal, StdioOnATerminalIsRawForTheRunAndGivenBack) {
  // Standard output is the terminal meanwhile: what is seen there is checked
  // once it is back.
  termios raw{}, released{}, again{}, after{};
  std::string got, sent;
  bool opened = false, carrierBeforeHangUp = false, carrierAfterHangUp = true;
  {
    StdioSwap swap(slave_, slave_);
    {
      auto link = Make("stdio");
      std::string error;
      opened = link->Open(&error);
      raw = Now();
      Send(master_, "\x03\x13\x11\x1a\r\n");
      got = ReadAll(*link);
      link->Write("line\r\n\n");
      sent = Drain(master_);
      link->Release();
      released = Now();
      link->Open(&error);
      again = Now();
      // The board's hang-up signal for the terminal is a lost carrier.
      carrierBeforeHangUp = link->Carrier();
      raise(SIGHUP);
      carrierAfterHangUp = link->Carrier();
    }
    after = Now();
  }
  ASSERT_TRUE(opened);
  for (const termios& t : {raw, again}) {
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
  EXPECT_EQ(got, "\x03\x13\x11\x1a\r");
  EXPECT_EQ(sent, "line\r\n\n");
  EXPECT_TRUE(carrierBeforeHangUp);
  EXPECT_FALSE(carrierAfterHangUp);
  for (const termios& t : {released, after}) {
    EXPECT_EQ(t.c_lflag, before_.c_lflag);
    EXPECT_EQ(t.c_oflag, before_.c_oflag);
  }
}

}  // namespace
}  // namespace kestal
