#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a run as ESC does, rather than kill
// it halfway through a file. While the run is armed, their handler only
// records the signal and wakes every wait that watches StopSignalFd; the run
// notices it at its abort checks and in its waits and ends through the one
// end of the run, with exit status 128 plus the signal. Unarmed (before the
// stages, after the end), or at a second such signal, the handler gives the
// terminals back and lets the signal end the process. Every other signal that
// ends a process by default (SIGQUIT among them) gives the terminals back
// first too.

#include <string>

namespace kestal {

// Installs the handlers, once; later calls do nothing. A signal that was
// ignored when the program started (nohup) stays ignored.
void InstallSignalHandlers();

// From now on the stop signals are recorded, not fatal (or, false, fatal again).
void ArmStopSignals(bool armed);

// The stop signal that came, or 0.
int PendingStopSignal();
// A descriptor that is readable once a stop signal has come; -1 before the
// handlers are installed.
int StopSignalFd();

// The run has ended because of the pending signal: the exit status is 128
// plus the signal (StoppedBySignal), not 0.
void AcknowledgeStopSignal();
int StoppedBySignal();

// How the run's last lines name it: "Ctrl-C (SIGINT)", "SIGTERM", "SIGHUP".
std::string StopSignalName(int signal);

}  // namespace kestal
