/*
 * Supplies the host's local time of day, a monotonic count for measuring intervals, and sleeps
 * that last their full length.
 */
#include "host/clock.h"

#include <cerrno>
#include <ctime>

namespace kestal {

namespace {

class HostClock : public Clock {
 public:
  double SecondsSinceMidnight() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // 01:30:15 gives 3600 + 1800 + 15 = 5415, plus the fraction of the second.
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  }

  void Sleep(int seconds) override {
    if (seconds > 0) SleepMilliseconds(seconds * 1000LL);
  }
};

}  // namespace

std::unique_ptr<Clock> MakeHostClock() { return std::make_unique<HostClock>(); }

long long MonotonicMilliseconds() {
  timespec now{};
  // The coarse clock costs a fraction of the fine one.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMilliseconds(long long ms) {
  if (ms <= 0) return;
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep stores the unslept time in its second argument, so each
  // retry waits only for the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace kestal
