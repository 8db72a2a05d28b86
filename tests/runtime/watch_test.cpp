/*
 * Exercises Watch, a slot that holds the latest value and lets followers wait for a newer one.
 * Each receiver from subscribe remembers the version it has seen: changed() gives true when there
 * is a newer one, and false once the publisher is gone and nothing is left unseen. with_timeout
 * turns a wait that does not finish into nullopt, which is how the tests show that no wake came.
 */
#include "runtime/watch.hpp"

#include "runtime/fixture.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tv::runtime::testing {
namespace {

class WatchTest : public RuntimeTest {};

TEST_F(WatchTest, NewFollowerCountsTheCurrentVersionAsSeen) {
  Watch<int> watch(1);
  watch.publish(2);
  auto follower = watch.subscribe();
  EXPECT_EQ(follower.get(), 2);
  EXPECT_EQ(run(with_timeout(kStillWaiting, follower.changed())), std::nullopt);
}

TEST_F(WatchTest, ChangedReturnsOnceForAnyNumberOfBumps) {
  Watch<int> watch(0);
  auto follower = watch.subscribe();
  watch.publish(1);
  watch.publish(2);
  watch.publish(3);
  EXPECT_EQ(run(follower.changed()), true);
  EXPECT_EQ(follower.get(), 3);
  EXPECT_EQ(run(with_timeout(kStillWaiting, follower.changed())), std::nullopt);
}

struct PublishCase {
  const char* name;
  bool only_if_changed;
  std::string value;
  // Also the return value expected from publish_if_changed.
  bool wakes;
};

TEST_F(WatchTest, PublishingAnEqualValue) {
  const PublishCase cases[] = {
      {"always, equal value", false, "same", true},
      {"always, new value", false, "new", true},
      {"if changed, equal value", true, "same", false},
      {"if changed, new value", true, "new", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watch<std::string> watch("same");
    auto follower = watch.subscribe();
    if (c.only_if_changed) {
      EXPECT_EQ(watch.publish_if_changed(c.value), c.wakes);
    } else {
      watch.publish(c.value);
    }
    // A wake gets a full second to arrive, while the cases without one have to sit out
    // kStillWaiting.
    auto woke = run(with_timeout(c.wakes ? 1s : kStillWaiting, follower.changed()));
    EXPECT_EQ(woke, c.wakes ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(watch.get(), c.value);
  }
}

TEST_F(WatchTest, EveryFollowerIsWoken) {
  Watch<int> watch(0);
  auto first = watch.subscribe();
  auto second = watch.subscribe();
  // The waits run as tasks of their own, so publish may come before or after they begin; the
  // unseen version has to complete them either way.
  auto first_woke = oneshot_result(runtime_, first.changed());
  auto second_woke = oneshot_result(runtime_, second.changed());
  watch.publish(1);
  EXPECT_EQ(run(first_woke.recv()), std::optional<bool>(true));
  EXPECT_EQ(run(second_woke.recv()), std::optional<bool>(true));
}

TEST_F(WatchTest, ClosesWhenThePublisherGoesAfterTheLastValueIsSeen) {
  auto watch = std::make_optional<Watch<int>>(0);
  auto follower = watch->subscribe();
  auto waiting = watch->subscribe();
  auto waiting_result = oneshot_result(runtime_, waiting.changed());
  watch->publish(7);
  watch.reset();
  EXPECT_EQ(run(follower.changed()), true) << "the last bump is still seen";
  EXPECT_EQ(follower.get(), 7);
  EXPECT_EQ(run(follower.changed()), false);
  EXPECT_EQ(run(waiting_result.recv()), std::optional<bool>(true));
  EXPECT_EQ(run(waiting.changed()), false);
}

TEST_F(WatchTest, CancelledWaitKeepsTheBumpUnseen) {
  Watch<int> watch(0);
  auto follower = watch.subscribe();
  EXPECT_EQ(run(with_timeout(1ms, follower.changed())), std::nullopt);
  watch.publish(1);
  EXPECT_EQ(run(with_timeout(1s, follower.changed())), std::optional<bool>(true));
}

// The follower races every wait against a zero-length timer while the
// publisher bumps and waits for the follower to see each value.
TEST_F(WatchTest, NoBumpIsMissedWhenWaitsAreRacedAgainstTimers) {
  constexpr int rounds = 300;
  auto watch = std::make_optional<Watch<int>>(0);
  auto seen = std::make_shared<Watch<int>>(0);
  auto seen_by_publisher = seen->subscribe();
  // The lambda is a temporary, gone before the coroutine ends, so the follower and the shared
  // pointer go in as parameters, which are kept in the coroutine frame; captures would dangle.
  auto follower_done =
      oneshot_result(runtime_, [](WatchReceiver<int> follower, std::shared_ptr<Watch<int>> seen) -> Task<bool> {
        for (;;) {
          auto which = co_await (follower.changed() || sleep(0ms));
          // The timer won, so changed() was cancelled; the next turn must still find a bump that
          // came meanwhile.
          if (which.index() == 1) continue;
          if (!std::get<0>(which)) co_return true;
          seen->publish(follower.get());
        }
      }(watch->subscribe(), seen));

  bool all = run([](Watch<int>& watch, WatchReceiver<int>& seen) -> Task<bool> {
    for (int round = 1; round <= rounds; ++round) {
      watch.publish(round);
      // A missed bump shows here as a 5 s timeout, which ends the run with false.
      while (seen.get() != round) {
        // see src/runtime/coroutine_rules.md: no co_await in a condition
        const std::optional<bool> changed = co_await with_timeout(5s, seen.changed());
        if (changed != std::optional<bool>(true)) co_return false;
      }
    }
    co_return true;
  }(*watch, seen_by_publisher));
  EXPECT_TRUE(all);
  // Without its publisher the follower's changed() gives false, which is what ends its loop.
  watch.reset();
  EXPECT_EQ(run(follower_done.recv()), std::optional<bool>(true));
}

}  // namespace
}  // namespace tv::runtime::testing
