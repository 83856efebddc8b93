#include "screen/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace kestal {
namespace {

// A pseudo-terminal: the program's side is `slave`, the test reads and types on
// `master` as the terminal emulator would.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave_, &t);
    before_ = t;
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    close(master_);
  }
  // Everything the program side has written so far.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  termios Now() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1;
  int slave_ = -1;
  char name_[256] = {};
  termios before_{};
};

TEST_F(PtyTest, RawModeKeepsSignalsAndIsGivenBack) {
  ASSERT_TRUE(before_.c_lflag & ICANON);
  {
    TerminalMode terminal(slave_, slave_, TerminalMode::Mode{true, true});
    const termios raw = Now();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_iflag & ICRNL);  // Enter arrives as CR
    EXPECT_TRUE(raw.c_lflag & ISIG);    // Ctrl-C still interrupts
    EXPECT_NE(Drain().find("\x1b[?1049h"), std::string::npos);

    terminal.Restore();
    EXPECT_EQ(Now().c_lflag, before_.c_lflag);
    EXPECT_NE(Drain().find("\x1b[?1049l"), std::string::npos);
    terminal.Restore();  // twice is once
    EXPECT_EQ(Drain(), "");

    // An outside program that leaves the terminal without echo changes nothing
    // of what is given back at the end.
    termios changed = Now();
    changed.c_lflag &= ~ECHO;
    tcsetattr(slave_, TCSANOW, &changed);
    terminal.Reenter();
    EXPECT_FALSE(Now().c_lflag & ICANON);
    Drain();
  }
  // The destructor gives everything back.
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
  EXPECT_EQ(Now().c_iflag, before_.c_iflag);
  EXPECT_NE(Drain().find("\x1b[?1049l"), std::string::npos);
}

TEST_F(PtyTest, FinishLeavesTheLastScreenAndTheNotesOnTheNormalScreen) {
  auto terminal = std::make_shared<TerminalMode>(slave_, slave_, TerminalMode::Mode{true, true});
  Console console(std::make_unique<TerminalOutput>(terminal), std::make_unique<TerminalKeys>(slave_, terminal));
  console.PrintLine("Thank you for using Kestal 1.70   ");
  console.Locate(3, 5);
  console.Print("\x01 end");
  console.AddNote("a note");
  console.Flush();
  Drain();
  console.Finish();
  const std::string out = Drain();
  const size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  // Trailing blanks and the empty rows below the last text are dropped.
  EXPECT_EQ(out.substr(left + 8), "Thank you for using Kestal 1.70\r\n\r\n    \u263A end\r\na note\r\n");
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
}

TEST_F(PtyTest, DeviceConsoleReadsDecodedKeys) {
  EXPECT_EQ(MakeDeviceConsole("/nonexistent/tty"), nullptr);
  EXPECT_EQ(MakeDeviceConsole("/dev/null"), nullptr);  // not a terminal
  auto console = MakeDeviceConsole(name_);
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(write(master_, "\x1b[21~a\r", 7), 7);
  EXPECT_EQ(console->WaitKey(), (Key{0, 0x44}));
  EXPECT_EQ(console->WaitKey(), (Key{'a', 0}));
  EXPECT_EQ(console->WaitKey(), (Key{'\r', 0}));
  console->Finish();
  Drain();
}

}  // namespace
}  // namespace kestal
