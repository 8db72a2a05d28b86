/*
 * Checks sleep and with_timeout against the real steady clock. A task that returns a value comes
 * back as an optional, empty on timeout, and a void task as a bool, false on timeout. An exception
 * thrown inside the task passes through to the caller.
 */
#include "runtime/time.hpp"

#include "runtime/fixture.hpp"

#include <stdexcept>

namespace tv::runtime::testing {
namespace {

Task<int> answer_after(std::chrono::milliseconds delay) {
  co_await sleep(delay);
  co_return 42;
}

Task<int> fail() {
  co_await sleep(0ms);
  throw std::runtime_error("broken");
}

class TimeTest : public RuntimeTest {};

TEST_F(TimeTest, SleepWaitsAtLeastItsDuration) {
  auto start = std::chrono::steady_clock::now();
  run(sleep(5ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);
}

TEST_F(TimeTest, TimeoutGivesTheResultWhenTheTaskIsQuicker) {
  EXPECT_EQ(run(with_timeout(10s, answer_after(0ms))), 42);
  EXPECT_TRUE(run(with_timeout(10s, sleep(0ms))));
}

TEST_F(TimeTest, TimeoutCancelsASlowerTask) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(with_timeout(1ms, answer_after(10s))), std::nullopt);
  EXPECT_FALSE(run(with_timeout(1ms, sleep(10s))));
  // Each 10 s task was given 1 ms, so 5 s leaves room for a slow machine yet shows that neither
  // was waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the slow task was cancelled";
}

Task<void> fail_void() {
  co_await sleep(0ms);
  throw std::runtime_error("broken");
}

TEST_F(TimeTest, TaskExceptionReachesTheCaller) {
  EXPECT_THROW(run(with_timeout(10s, fail())), std::runtime_error);
  EXPECT_THROW(run(with_timeout(10s, fail_void())), std::runtime_error);
}

}  // namespace
}  // namespace tv::runtime::testing
