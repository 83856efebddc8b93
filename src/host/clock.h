#pragma once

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

// Milliseconds of a clock that only moves forward, for pacing output (not for
// the caller's time, which is the Clock's).
long long MonotonicMilliseconds();

}  // namespace kestal
