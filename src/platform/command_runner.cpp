#include "platform/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/stop_signal.h"

namespace kestal {

namespace {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ignores the terminal's interrupt and quit keys while the sysop's shell runs,
// as a shell does for its foreground job: Ctrl-C there ends the shell's
// program, not the run waiting for it.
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

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The signal to the child's process group, and to the child itself should the
// group not have been made.
void EndGroup(pid_t pid, int signal) {
  kill(-pid, signal);
  kill(pid, signal);
}

// Waits for the child `pid`, the leader of a process group of its own, while
// watching for a stop signal: when one comes, the whole group is asked to end
// (SIGTERM), and a group still there after a few seconds is killed. A child
// stopped because it wanted the terminal, which a background group may not
// have, is ended the same way. Returns the child's wait status.
int WaitWatchingStops(pid_t pid) {
  constexpr double kGraceSeconds = 3.0;
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ending = false;
  double killAt = 0;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      EndGroup(pid, SIGKILL);
      continue;
    }
    if (got == pid || (got < 0 && errno != EINTR)) break;
    const double now = MonotonicSeconds();
    if (!ending && PendingStopSignal() != 0) {
      ending = true;
      killAt = now + kGraceSeconds;
      EndGroup(pid, SIGTERM);
      EndGroup(pid, SIGCONT);
    } else if (ending && now >= killAt) {
      EndGroup(pid, SIGKILL);
    }
    // The descriptor of the child turns readable when it ends; the stop
    // signal's when one comes. A stop (which no descriptor shows) is looked
    // for now and then.
    pollfd p[2] = {{pidFd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const bool watchStop = !ending && p[1].fd >= 0;
    const int timeoutMs = pidFd < 0 ? 10 : (ending ? 100 : 250);
    if (pidFd >= 0) {
      poll(p, watchStop ? 2 : 1, timeoutMs);
    } else {
      poll(p + 1, watchStop ? 1 : 0, timeoutMs);
    }
  }
  if (pidFd >= 0) close(pidFd);
  return status;
}

// Runs a program and waits for it: its exit status, 128 + the signal that ended
// it, or -1 when it could not be started.
// stdinFromNull: the program reads nothing from standard input: not the run's
// scripted answers on a pipe, nor a terminal that its group may not read.
// ownGroup: the program and whatever it starts are a process group of their
// own, which a stop signal of the run ends (the archivers). Otherwise (the
// sysop's shell) the run ignores the keyboard's signals while it waits.
int RunAndWait(const std::vector<std::string>& arguments, const ChildTerminal& where, bool stdinFromNull,
               bool interactive, bool ownGroup) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);

  std::optional<SignalsIgnoredWhileWaiting> ignoring;
  if (!ownGroup) ignoring.emplace();
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    if (ignoring) ignoring->RestoreInChild();
    if (ownGroup) setpgid(0, 0);
    close(report[0]);
    SetUpChildStreams(where, stdinFromNull, interactive);
    execvp(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  // Set on both sides, so that the group exists whichever runs first.
  if (ownGroup) setpgid(pid, pid);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  if (ownGroup) {
    status = WaitWatchingStops(pid);
  } else {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
  }
  if (got == static_cast<ssize_t>(sizeof error)) return -1;
  return DecodeStatus(status);
}

std::string SettingOr(const Environment& env, const char* name, const char* fallback) {
  std::optional<std::string> value = env.Get(name);
  return value && !value->empty() ? *value : fallback;
}

class HostCommandRunner : public CommandRunner {
 public:
  explicit HostCommandRunner(const Environment& env)
      : interpreter_(SettingOr(env, "COMSPEC", "/bin/sh")), shell_(SettingOr(env, "SHELL", "/bin/sh")) {}

  // An outside program reads nothing of the run's standard input: from a pipe
  // it would take the answers meant for the run, and the run's terminal belongs
  // to the run's process group, not to the program's.
  int Run(const std::string& commandLine) override {
    return RunAndWait({interpreter_, "-c", commandLine}, where_, true, false, true);
  }

  int RunInteractiveShell() override { return RunAndWait({shell_}, where_, false, true, false); }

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
