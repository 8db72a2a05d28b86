/*
 * Reads the system's boot-time and wall clocks for the Clock interface.
 */
#include "runtime/clock.hpp"

#include <time.h>

namespace tv::runtime {

BootClock::time_point BootClock::now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // Seconds and nanoseconds are summed: 2 s and 5 ns give 2,000,000,005 ns.
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Instant SystemClock::now() const { return BootClock::now(); }

}  // namespace tv::runtime
