#include "runtime/async_mutex.hpp"

#include "runtime/fixture.hpp"

#include <atomic>

namespace tv::runtime::testing {
namespace {

class AsyncMutexTest : public RuntimeTest {};

TEST_F(AsyncMutexTest, TryLockFailsWhileHeld) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  held.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST_F(AsyncMutexTest, LockWaitsForTheHolder) {
  AsyncMutex mutex;
  auto held = run(mutex.lock());
  auto second = oneshot_result(runtime_, [](AsyncMutex& mutex) -> Task<bool> {
    auto guard = co_await mutex.lock();
    co_return true;
  }(mutex));
  EXPECT_EQ(run(with_timeout(kStillWaiting, second.recv())), std::nullopt);
  held.unlock();
  EXPECT_EQ(run(second.recv()), std::optional<bool>(true));
  EXPECT_TRUE(mutex.try_lock().has_value()) << "the waiter's guard released it";
}

TEST_F(AsyncMutexTest, CancelledLockNeverHoldsIt) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  EXPECT_FALSE(run(with_timeout(1ms, mutex.lock())).has_value());
  held.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Tasks on several threads hold the mutex across suspension points, some of
// them giving up on waiting: never two holders at once, never stuck.
TEST_F(AsyncMutexTest, ExcludesAcrossSuspensionPointsUnderRacedWaits) {
  constexpr int tasks = 8;
  constexpr int each = 100;
  AsyncMutex mutex;
  std::atomic<int> holders{0};
  std::atomic<int> entered{0};
  std::vector<OneshotReceiver<bool>> done;
  for (int t = 0; t < tasks; ++t) {
    done.push_back(oneshot_result(runtime_, [](AsyncMutex& mutex, std::atomic<int>& holders,
                                               std::atomic<int>& entered, bool hasty) -> Task<bool> {
      for (int i = 0; i < each;) {
        std::optional<AsyncMutex::Guard> guard;
        if (hasty) {
          guard = co_await with_timeout(0ms, mutex.lock());
          if (!guard) continue;
        } else {
          guard.emplace(co_await mutex.lock());
        }
        if (holders.fetch_add(1) != 0) co_return false;
        co_await sleep(0ms);
        holders.fetch_sub(1);
        entered.fetch_add(1);
        ++i;
      }
      co_return true;
    }(mutex, holders, entered, t % 2 == 0)));
  }
  for (auto& d : done) EXPECT_EQ(run(with_timeout(10s, d.recv())), std::optional<bool>(true));
  EXPECT_EQ(entered.load(), tasks * each);
}

}  // namespace
}  // namespace tv::runtime::testing
