#include "platform/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kestal {

namespace {

// Ignores the terminal's interrupt and quit keys while a child runs, as a shell
// does for its foreground job: Ctrl-C in the sysop's shell or an archiver ends
// that program, not the run waiting for it.
class SignalsIgnoredWhileWaiting {
 public:
  SignalsIgnoredWhileWaiting() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~SignalsIgnoredWhileWaiting() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  SignalsIgnoredWhileWaiting(const SignalsIgnoredWhileWaiting&) = delete;
  SignalsIgnoredWhileWaiting& operator=(const SignalsIgnoredWhileWaiting&) = delete;

  // The child starts with the dispositions the run had before.
  void RestoreInChild() const {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// Runs a program and waits for it: its exit status, 128 + the signal that ended
// it, or -1 when it could not be started.
// stdinFromNull: the program reads nothing from a piped standard input, where
// the run's own scripted answers wait.
int RunAndWait(const std::vector<std::string>& arguments, bool stdinFromNull) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);

  SignalsIgnoredWhileWaiting ignoring;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ignoring.RestoreInChild();
    close(report[0]);
    if (stdinFromNull) {
      int null = open("/dev/null", O_RDONLY);
      if (null >= 0 && null != STDIN_FILENO) {
        dup2(null, STDIN_FILENO);
        close(null);
      }
    }
    execvp(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (got == static_cast<ssize_t>(sizeof error)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string SettingOr(const Environment& env, const char* name, const char* fallback) {
  std::optional<std::string> value = env.Get(name);
  return value && !value->empty() ? *value : fallback;
}

class HostCommandRunner : public CommandRunner {
 public:
  explicit HostCommandRunner(const Environment& env)
      : interpreter_(SettingOr(env, "COMSPEC", "/bin/sh")), shell_(SettingOr(env, "SHELL", "/bin/sh")) {}

  // An outside program may read the keyboard when there is one; from a pipe it
  // would take the answers meant for the run.
  int Run(const std::string& commandLine) override {
    return RunAndWait({interpreter_, "-c", commandLine}, !isatty(STDIN_FILENO));
  }

  int RunInteractiveShell() override { return RunAndWait({shell_}, false); }

 private:
  std::string interpreter_;
  std::string shell_;
};

}  // namespace

std::unique_ptr<CommandRunner> MakeHostCommandRunner(const Environment& env) {
  return std::make_unique<HostCommandRunner>(env);
}

std::string QuoteForShell(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

}  // namespace kestal
