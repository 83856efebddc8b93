/*
 * Runs real commands through the host command runner and judges it by what they leave behind: the
 * exit status, files in a temporary board directory and bytes left on standard input. Each test
 * makes its runner from an Environment, in which COMSPEC names the interpreter for Run and SHELL
 * the program for RunInteractiveShell. Paths and texts go through QuoteForShell, because a shell
 * reads the command line.
 */
#include "host/command_runner.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_board.h"

namespace kestal {
namespace {

using testing::TempBoard;

TEST(CommandRunner, RunsThroughShellAndReturnsTheExitStatus) {
  auto runner = MakeHostCommandRunner(Environment());
  EXPECT_EQ(runner->Run("true"), 0);
  EXPECT_EQ(runner->Run("exit 3"), 3);
  // $$ is the shell itself, so it dies of signal 15; a death by signal comes back as 128 plus its
  // number, here 143.
  EXPECT_EQ(runner->Run("kill -TERM $$"), 128 + 15);
  TempBoard board;
  std::string out = board.Host("out.txt");
  // Far beyond the 124 characters of a DOS command tail.
  std::string word(400, 'w');
  EXPECT_EQ(runner->Run("printf %s " + word + " > " + QuoteForShell(out)), 0);
  EXPECT_EQ(board.Read("out.txt"), word);
}

TEST(CommandRunner, ComspecIsTheInterpreter) {
  TempBoard board;
  // Brackets around each argument show where it begins and ends: the command must arrive whole, as
  // the one argument after -c, with *.* unexpanded.
  board.Write("interp.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args\"\nexit 7\n");
  chmod(board.Host("interp.sh").c_str(), 0755);
  auto runner = MakeHostCommandRunner(Environment({{"COMSPEC", board.Host("interp.sh")}}));
  EXPECT_EQ(runner->Run("ARJ a X.ARJ *.*"), 7);
  EXPECT_EQ(board.Read("args"), "[-c][ARJ a X.ARJ *.*]");

  // An interpreter that cannot be started gives -1, which no exit status (0 to 255) can be
  // mistaken for.
  auto missing = MakeHostCommandRunner(Environment({{"COMSPEC", board.Host("no-such-interpreter")}}));
  EXPECT_EQ(missing->Run("true"), -1);
}

TEST(CommandRunner, InteractiveShellIsShellWithoutArguments) {
  TempBoard board;
  board.Write("shell.sh", "#!/bin/sh\nprintf '%s' \"$#\" > \"$(dirname \"$0\")/count\"\nexit 4\n");
  chmod(board.Host("shell.sh").c_str(), 0755);
  auto runner = MakeHostCommandRunner(Environment({{"SHELL", board.Host("shell.sh")}}));
  EXPECT_EQ(runner->RunInteractiveShell(), 4);
  EXPECT_EQ(board.Read("count"), "0");
}

TEST(CommandRunner, QuotedTextReachesTheCommandUnchanged) {
  TempBoard board;
  // The touch commands in the texts would create this file if a shell ran them, so its absence at
  // the end shows they stayed text.
  std::string trap = board.Host("PWNED");
  const std::string texts[] = {
      "plain.zip",       "it's",       "'''",           "a  b",          "$(touch " + trap + ")",
      "`touch " + trap + "`", "x;touch " + trap, "back\\slash", "new\nline", "*",
      "-rf",             "\"dq\"",     "",              "\x82\xff tab\t", "$HOME",
  };
  auto runner = MakeHostCommandRunner(Environment());
  std::string out = QuoteForShell(board.Host("out"));
  for (const std::string& text : texts) {
    ASSERT_EQ(runner->Run("printf %s " + QuoteForShell(text) + " > " + out), 0) << text;
    EXPECT_EQ(board.Read("out"), text);
  }
  EXPECT_FALSE(board.Exists("PWNED"));
  // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped quote
  // and opens again.
  EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
}

TEST(CommandRunner, PipedAnswersAreNotReadByTheCommand) {
  testing::TempBoard board;
  int answers[2];
  ASSERT_EQ(pipe(answers), 0);
  ASSERT_EQ(write(answers[1], "R\r", 2), 2);
  // With no writer left, a command that did read the pipe would meet its end instead of waiting
  // for more.
  close(answers[1]);
  int savedStdin = dup(STDIN_FILENO);
  dup2(answers[0], STDIN_FILENO);
  close(answers[0]);

  auto runner = MakeHostCommandRunner(Environment());
  int status = runner->Run("cat > " + QuoteForShell(board.Host("got")));

  char left[4] = {};
  ssize_t n = read(STDIN_FILENO, left, sizeof left);
  // Standard input belongs to the whole test process, so it is put back before anything is
  // checked.
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.Read("got"), "");
  EXPECT_EQ(std::string(left, n > 0 ? n : 0), "R\r");
}

// Sent to a terminal device, a program still reads nothing: the device's keys
// are the sysop's, and a program reading them from outside the terminal's
// foreground group would be stopped.
TEST(CommandRunner, ProgramsOnATerminalDeviceReadNothing) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  TempBoard board;
  auto runner = MakeHostCommandRunner(Environment());
  runner->SetChildTerminal({ChildTerminal::Kind::kDevice, name});
  const std::string out = QuoteForShell(board.Host("out"));
  EXPECT_EQ(runner->Run("readlink /proc/self/fd/0 > " + out), 0);
  EXPECT_EQ(board.Read("out"), "/dev/null\n");
  // What it writes still reaches the device.
  EXPECT_EQ(runner->Run("readlink /proc/self/fd/2 > " + out), 0);
  // Standard output went to the file, so descriptor 2, standard error, is the one that shows the
  // device.
  EXPECT_EQ(board.Read("out"), std::string(name) + "\n");
  close(slave);
  close(master);
}

}  // namespace
}  // namespace kestal
