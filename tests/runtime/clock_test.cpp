#include "runtime/clock.hpp"

#include <gtest/gtest.h>

#include <time.h>

namespace tv::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(1'700'000'000'000);
  const Instant start = clock.now();
  EXPECT_EQ(clock.now_ms(), 1'700'000'000'000);
  clock.advance(1500ms);
  EXPECT_EQ(clock.now_ms(), 1'700'000'001'500);
  EXPECT_EQ(clock.now() - start, 1500ms);
  // Setting the wall clock (the user changing the time) leaves durations alone.
  clock.set_ms(5);
  EXPECT_EQ(clock.now_ms(), 5);
  EXPECT_EQ(clock.now() - start, 1500ms);
}

TEST(SystemClock, WallClockIsEpochMilliseconds) {
  SystemClock clock;
  const auto expected = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_NEAR(static_cast<double>(clock.now_ms()), static_cast<double>(expected), 1000.0);
}

TEST(SystemClock, InstantCountsTimeSpentSuspended) {
  // The boot clock includes suspended time, so it is never behind the
  // monotonic clock that leaves it out.
  timespec monotonic{};
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const auto without_suspend = std::chrono::seconds(monotonic.tv_sec) + std::chrono::nanoseconds(monotonic.tv_nsec);
  SystemClock clock;
  const Instant first = clock.now();
  EXPECT_GE(first.time_since_epoch(), without_suspend);
  EXPECT_GE(clock.now(), first);
}

}  // namespace
}  // namespace tv::runtime
