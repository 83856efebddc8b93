#include "platform/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// Puts `fd` on standard input, output and error of the child.
void StandardStreamsTo(int fd) {
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fd != target) dup2(fd, target);
  }
  if (fd > STDERR_FILENO) close(fd);
}

// In the child: its standard streams as `where` says. For the sysop's shell the
// device also becomes the controlling terminal of a session of its own, so that
// the shell has job control there and none of its signals reach the run; when
// the device is already another session's, the shell goes without.
void SetUpChildStreams(const ChildTerminal& where, bool stdinFromNull, bool interactive) {
  switch (where.kind) {
    case ChildTerminal::Kind::kInherit:
      if (stdinFromNull) {
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != STDIN_FILENO) {
          dup2(null, STDIN_FILENO);
          close(null);
        }
      }
      return;
    case ChildTerminal::Kind::kDevice: {
      if (interactive) setsid();
      int fd = open(where.device.c_str(), O_RDWR | (interactive ? 0 : O_NOCTTY));
      if (fd < 0) fd = open("/dev/null", O_RDWR);
      if (fd < 0) _exit(127);
      if (interactive) ioctl(fd, TIOCSCTTY, 0);
      StandardStreamsTo(fd);
      return;
    }
    case ChildTerminal::Kind::kNone: {
      const int fd = open("/dev/null", O_RDWR);
      if (fd < 0) _exit(127);
      StandardStreamsTo(fd);
      return;
    }
  }
}

// Runs a program and waits for it: its exit status, 128 + the signal that ended
// it, or -1 when it could not be started.
// stdinFromNull: the program reads nothing from a piped standard input, where
// the run's own scripted answers wait.
int RunAndWait(const std::vector<std::string>& arguments, const ChildTerminal& where, bool stdinFromNull,
               bool interactive) {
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
    SetUpChildStreams(where, stdinFromNull, interactive);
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
    return RunAndWait({interpreter_, "-c", commandLine}, where_, !isatty(STDIN_FILENO), false);
  }

  int RunInteractiveShell() override { return RunAndWait({shell_}, where_, false, true); }

  void SetChildTerminal(const ChildTerminal& where) override { where_ = where; }

 private:
  std::string interpreter_;
  std::string shell_;
  ChildTerminal where_;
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
