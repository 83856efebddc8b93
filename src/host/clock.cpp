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
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  }

  void Sleep(int seconds) override {
    if (seconds <= 0) return;
    timespec remaining{seconds, 0};
    // A signal (a resize, a child ending) must not cut the wait short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

std::unique_ptr<Clock> MakeHostClock() { return std::make_unique<HostClock>(); }

long long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace kestal
