#pragma once
// Time as the program reads it: wall-clock epoch milliseconds and a monotonic
// instant. Code that decides by time takes a Clock&, so tests drive it.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tv::runtime {

// Monotonic and counting while the machine is suspended (CLOCK_BOOTTIME), so
// an expiry measured with it stays true after the laptop sleeps.
struct BootClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using Instant = BootClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall clock, milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  Instant now() const override;
};

// Moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_ms = 0) : wall_ms_(wall_ms) {}

  std::int64_t now_ms() const override { return wall_ms_.load(); }
  Instant now() const override { return Instant(BootClock::duration(monotonic_ns_.load())); }

  // Sets the wall clock only, as a user changing the time would.
  void set_ms(std::int64_t wall_ms) { wall_ms_.store(wall_ms); }
  // Moves both clocks forward.
  void advance(std::chrono::milliseconds by) {
    wall_ms_.fetch_add(by.count());
    monotonic_ns_.fetch_add(std::chrono::nanoseconds(by).count());
  }

 private:
  std::atomic<std::int64_t> wall_ms_;
  std::atomic<std::int64_t> monotonic_ns_{0};
};

}  // namespace tv::runtime
