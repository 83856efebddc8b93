#include "host/terminal_mode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

namespace kestal {
namespace {

// Modes on one terminal nest: the sysop's shell takes the console's raw mode
// and keys pass as they are. A way out that gives every terminal back at once
// (a signal, the exit hook) leaves the settings found before the first.
class NestedModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    before_ = Now();
    ASSERT_TRUE(before_.c_lflag & ICANON);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // The console's raw mode, and inside it the shell's, whose keys pass as they are.
  void Enter() {
    console_.emplace(slave_, slave_, TerminalMode::Mode{true, false, true});
    keysPassed_.emplace(slave_, slave_, TerminalMode::Mode{true, false, false});
  }
  void Leave() {
    keysPassed_.reset();
    console_.reset();
  }
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::optional<TerminalMode> console_;
  std::optional<TerminalMode> keysPassed_;
};

TEST_F(NestedModes, AllAtOnceLeavesTheSettingsFoundBeforeTheFirst) {
  Enter();
  EXPECT_FALSE(Now().c_lflag & ISIG);
  RestoreTerminalsNow();
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
  EXPECT_EQ(Now().c_iflag, before_.c_iflag);
  // Given back already: the modes' own ends change nothing more.
  Leave();
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
}

// Ctrl-Z gives the shell the settings found before the first mode; on
// continuing, the innermost mode is the one in force again.
TEST_F(NestedModes, AStopGivesTheFirstSettingsBackAndTheContinueTheLast) {
  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler == SIG_IGN) GTEST_SKIP() << "Ctrl-Z is ignored here, and the modes leave it so";
  int continued[2];
  ASSERT_EQ(pipe(continued), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a group that may be stopped, whatever the test's own is
    Enter();
    raise(SIGTSTP);
    char done = 1;
    _exit(write(continued[1], &done, 1) == 1 ? 0 : 1);
  }
  close(continued[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
  EXPECT_EQ(Now().c_iflag, before_.c_iflag);

  kill(child, SIGCONT);
  char done = 0;
  EXPECT_EQ(read(continued[0], &done, 1), 1);
  close(continued[0]);
  EXPECT_FALSE(Now().c_lflag & ISIG);
  EXPECT_FALSE(Now().c_lflag & ICANON);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestal
