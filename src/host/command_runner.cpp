#include "host/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "host/clock.h"
#include "host/descriptor.h"
#include "host/stop_signal.h"
#include "host/terminal_mode.h"

namespace kestal {

namespace {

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

// Puts `fd` on standard input, output and error of the child; a descriptor
// that is one of them already stays open as it.
void StandardStreamsTo(UniqueFd fd) {
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fd.Get() != target) dup2(fd.Get(), target);
  }
  if (fd.Get() <= STDERR_FILENO) fd.Release();
}

// In the child: /dev/null on standard input.
void StandardInputFromNull() {
  UniqueFd null(open("/dev/null", O_RDONLY));
  if (null.Get() == STDIN_FILENO) {
    null.Release();  // standard input was closed: it is there now
  } else if (null.IsOpen()) {
    dup2(null.Get(), STDIN_FILENO);
  }
}

// In the child: its standard streams as `where` says.
void SetUpChildStreams(const ChildTerminal& where, bool stdinFromNull) {
  switch (where.kind) {
    case ChildTerminal::Kind::kInherit:
      if (stdinFromNull) StandardInputFromNull();
      return;
    case ChildTerminal::Kind::kDevice: {
      UniqueFd fd(open(where.device.c_str(), O_RDWR | O_NOCTTY));
      if (!fd.IsOpen()) fd.Reset(open("/dev/null", O_RDWR));
      if (!fd.IsOpen()) _exit(127);
      StandardStreamsTo(std::move(fd));
      // The device shows what the program writes; its keys are the sysop's.
      if (stdinFromNull) StandardInputFromNull();
      return;
    }
    case ChildTerminal::Kind::kNone: {
      UniqueFd fd(open("/dev/null", O_RDWR));
      if (!fd.IsOpen()) _exit(127);
      StandardStreamsTo(std::move(fd));
      return;
    }
  }
}

// Starts a program in a child that `setUp` prepares (in the child, just
// before the program takes over) and returns its process id; -1 when the
// program could not be started.
// `ignoring`: the keyboard's signals the run ignores while it waits, which the
// child gets back; `ownGroup`: the program and whatever it starts are a process
// group of their own, which a stop signal of the run ends (the archivers).
pid_t Start(const std::vector<std::string>& arguments, const SignalsIgnoredWhileWaiting* ignoring, bool ownGroup,
            const std::function<void()>& setUp) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  UniqueFd reportRead;
  UniqueFd reportWrite;
  if (!MakePipe(reportRead, reportWrite, O_CLOEXEC)) return -1;
  std::fflush(nullptr);

  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (ignoring) ignoring->RestoreInChild();
    if (ownGroup) setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    reportRead.Reset();
    setUp();
    execvp(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(reportWrite.Get(), &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  reportWrite.Reset();
  // Set on both sides, so that the group exists whichever runs first.
  if (ownGroup) setpgid(pid, pid);
  int error = 0;
  ssize_t got;
  do {
    got = read(reportRead.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  reportRead.Reset();
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// The exit status of a child from waitpid: its exit code, 128 + the signal
// that ended it, or -1.
int ExitStatus(int status) {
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
  constexpr long long kGraceMs = 3000;
  const UniqueFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  bool ending = false;
  long long killAt = 0;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      EndGroup(pid, SIGKILL);
      continue;
    }
    if (got == pid || (got < 0 && errno != EINTR)) break;
    const long long now = MonotonicMilliseconds();
    if (!ending && PendingStopSignal() != 0) {
      ending = true;
      killAt = now + kGraceMs;
      EndGroup(pid, SIGTERM);
      EndGroup(pid, SIGCONT);
    } else if (ending && now >= killAt) {
      EndGroup(pid, SIGKILL);
    }
    // The descriptor of the child turns readable when it ends; the stop
    // signal's when one comes. A stop (which no descriptor shows) is looked
    // for now and then.
    pollfd p[2] = {{pidFd.Get(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const bool watchStop = !ending && p[1].fd >= 0;
    const int timeoutMs = !pidFd.IsOpen() ? 10 : (ending ? 100 : 250);
    if (pidFd.IsOpen()) {
      poll(p, watchStop ? 2 : 1, timeoutMs);
    } else {
      poll(p + 1, watchStop ? 1 : 0, timeoutMs);
    }
  }
  return status;
}

// Waits for the child `pid`: its exit status. A child that leads a group of its
// own is watched for a stop signal meanwhile.
int WaitFor(pid_t pid, bool ownGroup) {
  int status = 0;
  if (ownGroup) {
    status = WaitWatchingStops(pid);
  } else {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
  }
  return ExitStatus(status);
}

// Runs a program and waits for it: its exit status, 128 + the signal that
// ended it, or -1 when it could not be started.
// stdinFromNull: the program reads nothing from standard input: not the run's
// scripted answers on a pipe, nor a terminal that its group may not read.
// ownGroup: the program and whatever it starts are a process group of their
// own, which a stop signal of the run ends (the archivers). Otherwise the run
// ignores the keyboard's signals while it waits.
int RunAndWait(const std::vector<std::string>& arguments, const ChildTerminal& where, bool stdinFromNull,
               bool ownGroup) {
  std::optional<SignalsIgnoredWhileWaiting> ignoring;
  if (!ownGroup) ignoring.emplace();
  const pid_t pid = Start(arguments, ignoring ? &*ignoring : nullptr, ownGroup,
                          [&] { SetUpChildStreams(where, stdinFromNull); });
  return pid < 0 ? -1 : WaitFor(pid, ownGroup);
}

// Copies what is there on `from` to `to`; false when `from` has ended (or
// `to` cannot take it).
bool Pass(int from, int to) {
  char buffer[4096];
  ssize_t n;
  do {
    n = read(from, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  return WriteAll(to, std::string_view(buffer, static_cast<size_t>(n)));
}

// Passes the sysop's keys to the shell's terminal `pty` and its output back
// to `sysop`, and the sysop's window size on when it changes (`size`: the
// size given so far; null when there is none), until the shell `pid` has
// ended: its exit status. Nothing when the sysop's terminal went first.
std::optional<int> JoinUntilTheShellEnds(pid_t pid, int pty, int sysop, winsize* size) {
  for (;;) {
    pollfd fds[2] = {{pty, POLLIN, 0}, {sysop, POLLIN, 0}};
    const int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    // Output first: what the shell wrote before it ended still reaches the sysop.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(pty, sysop)) return std::nullopt;
    // The sysop's terminal has gone: nobody is left to end the shell.
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(sysop, pty)) return std::nullopt;
    winsize now{};
    if (size && ioctl(sysop, TIOCGWINSZ, &now) == 0 && (now.ws_row != size->ws_row || now.ws_col != size->ws_col)) {
      *size = now;
      ioctl(pty, TIOCSWINSZ, size);
    }
    // The shell has ended (a job it left running may still hold its
    // terminal): what it wrote last is passed on, and the sysop is back.
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pollfd last{pty, POLLIN, 0};
      while (poll(&last, 1, 0) > 0 && (last.revents & POLLIN) && Pass(pty, sysop)) {
      }
      return ExitStatus(status);
    }
  }
}

// The sysop's shell on a terminal of its own: a new pseudo-terminal whose
// session the shell leads, so that it has job control and Ctrl-C reaches its
// foreground job, joined byte for byte to the sysop's terminal `device`. The
// device itself is usually the controlling terminal of another session (the
// terminal pane the sysop watches the door in), which the shell could never
// take over. The pseudo-terminal starts with the device's settings and size,
// and follows its size.
int RunShellOnOwnTerminal(const std::string& shell, const std::string& device) {
  const UniqueFd sysopFd(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int sysop = sysopFd.Get();
  if (sysop < 0 || isatty(sysop) != 1) return -1;
  termios settings{};
  const bool hasSettings = tcgetattr(sysop, &settings) == 0;
  winsize size{};
  const bool hasSize = ioctl(sysop, TIOCGWINSZ, &size) == 0;

  UniqueFd pty(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.IsOpen()) return -1;
  char name[128];
  if (grantpt(pty.Get()) != 0 || unlockpt(pty.Get()) != 0 || ptsname_r(pty.Get(), name, sizeof name) != 0) return -1;
  SignalsIgnoredWhileWaiting ignoring;
  const pid_t pid = Start({shell}, &ignoring, false, [&] {
    setsid();
    UniqueFd own(open(name, O_RDWR));  // the session's controlling terminal
    if (!own.IsOpen()) _exit(127);
    ioctl(own.Get(), TIOCSCTTY, 0);
    if (hasSettings) tcsetattr(own.Get(), TCSANOW, &settings);
    if (hasSize) ioctl(own.Get(), TIOCSWINSZ, &size);
    StandardStreamsTo(std::move(own));
  });
  if (pid < 0) return -1;

  // Every key goes to the shell's terminal as it is: Ctrl-C and Ctrl-Z are
  // its business there.
  TerminalMode::Mode passKeys;
  passKeys.alternateScreen = false;
  passKeys.keepSignals = false;
  TerminalMode raw(sysop, sysop, passKeys);
  if (const std::optional<int> status = JoinUntilTheShellEnds(pid, pty.Get(), sysop, hasSize ? &size : nullptr)) {
    return *status;
  }
  // The shell's terminal hangs up, as a terminal does when its line goes.
  pty.Reset();
  kill(-pid, SIGHUP);
  return WaitFor(pid, false);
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
    return RunAndWait({interpreter_, "-c", commandLine}, where_, true, true);
  }

  int RunInteractiveShell() override {
    if (where_.kind == ChildTerminal::Kind::kDevice) return RunShellOnOwnTerminal(shell_, where_.device);
    return RunAndWait({shell_}, where_, false, false);
  }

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
