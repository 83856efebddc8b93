#include "host/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "host/descriptor.h"
#include "host/terminal_mode.h"

namespace kestal {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals whose default action ends the process and that come from outside
// (a fault's signals are left to whoever handles them).
constexpr int kFatalSignals[] = {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

constexpr int kMaxSignal = 65;
struct sigaction gPrevious[kMaxSignal];
bool gInstalled = false;
volatile sig_atomic_t gArmed = 0;
volatile sig_atomic_t gPending = 0;
int gStoppedBy = 0;
// The wake-up pipe: the handler writes a byte, the waits watch the other end.
UniqueFd gWakeRead;
UniqueFd gWakeWrite;

// The terminals back as they were, then the signal's own course: the handler
// that was there before, or the default action.
void EndBySignal(int sig) {
  RestoreTerminalsNow();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  const bool hadHandler = sig > 0 && sig < kMaxSignal && gPrevious[sig].sa_handler != SIG_DFL &&
                          gPrevious[sig].sa_handler != SIG_IGN;
  sigaction(sig, hadHandler ? &gPrevious[sig] : &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnStopSignal(int sig) {
  const int savedErrno = errno;
  if (gArmed && gPending == 0) {
    gPending = sig;
    if (gWakeWrite.IsOpen()) {
      ssize_t ignored = write(gWakeWrite.Get(), "!", 1);
      (void)ignored;
    }
  } else {
    EndBySignal(sig);
  }
  errno = savedErrno;
}

void OnFatalSignal(int sig) {
  const int savedErrno = errno;
  EndBySignal(sig);
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int), bool onlyOverDefault) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  gPrevious[sig] = old;
  if (old.sa_handler == SIG_IGN) return;  // nohup and the like: leave it so
  if (onlyOverDefault && (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  // Interrupted calls go on: the waits that matter watch the wake-up pipe.
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (gInstalled) return;
  gInstalled = true;
  MakePipe(gWakeRead, gWakeWrite, O_CLOEXEC | O_NONBLOCK);
  for (int sig : kStopSignals) Install(sig, OnStopSignal, false);
  for (int sig : kFatalSignals) Install(sig, OnFatalSignal, true);
}

void ArmStopSignals(bool armed) {
  InstallSignalHandlers();
  gArmed = armed ? 1 : 0;
}

int PendingStopSignal() { return gPending; }

int StopSignalFd() { return gWakeRead.Get(); }

void AcknowledgeStopSignal() { gStoppedBy = gPending; }

int StoppedBySignal() { return gStoppedBy; }

std::string StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace kestal
