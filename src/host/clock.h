#pragma once

#include <algorithm>
#include <memory>

namespace kestal {

// The clock: the host's local time as seconds since midnight, and waits of whole
// seconds. Tests give the code a clock of their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double SecondsSinceMidnight() = 0;
  virtual void Sleep(int seconds) = 0;
};

std::unique_ptr<Clock> MakeHostClock();

// The one clock of the run that only moves forward, in milliseconds, for
// deadlines, pauses and the pace of output (not for the caller's time, which
// is the Clock's). It is the coarse clock of the kernel, right to a few
// milliseconds, since the screen asks it on every write: every interval the
// run measures with it is tens of milliseconds or more.
long long MonotonicMilliseconds();

// Waits `ms` milliseconds of that clock; a signal does not cut the wait short.
void SleepMilliseconds(long long ms);

// The end of a wait of `timeoutMs` on that clock (a negative timeout: no
// end), for a wait that a signal may cut short and that is taken up again.
class Deadline {
 public:
  explicit Deadline(int timeoutMs) : at_(timeoutMs < 0 ? -1 : MonotonicMilliseconds() + timeoutMs) {}
  // What is left of it as a poll(2) timeout: -1 without an end, else 0 or more.
  int LeftMs() const { return at_ < 0 ? -1 : static_cast<int>(std::max<long long>(0, at_ - MonotonicMilliseconds())); }

 private:
  long long at_;
};

}  // namespace kestal
