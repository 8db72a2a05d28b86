#include "runtime/channel.hpp"
#include "runtime/notify.hpp"

#include "runtime/fixture.hpp"

#include <memory>

namespace tv::runtime::testing {
namespace {

class NotifyTest : public RuntimeTest {};

TEST_F(NotifyTest, SeveralNotifiesBeforeAWaitWakeItOnce) {
  Notify notify;
  notify.notify();
  notify.notify();
  notify.notify();
  EXPECT_TRUE(run(with_timeout(1s, notify.notified())));
  EXPECT_FALSE(run(with_timeout(kStillWaiting, notify.notified()))) << "only one permit is kept";
}

TEST_F(NotifyTest, WakesAWaitingTask) {
  Notify notify;
  auto woke = oneshot_result(runtime_, with_timeout(10s, notify.notified()));
  EXPECT_EQ(run(with_timeout(kStillWaiting, woke.recv())), std::nullopt);
  notify.notify();
  EXPECT_EQ(run(woke.recv()), std::optional<bool>(true));
}

TEST_F(NotifyTest, EachNotifyWakesOneOfSeveralWaiters) {
  Notify notify;
  auto first = oneshot_result(runtime_, with_timeout(10s, notify.notified()));
  auto second = oneshot_result(runtime_, with_timeout(10s, notify.notified()));
  // Both must be parked before the notifies for the test to mean anything.
  run(sleep(kStillWaiting));
  notify.notify();
  notify.notify();
  EXPECT_EQ(run(first.recv()), std::optional<bool>(true));
  EXPECT_EQ(run(second.recv()), std::optional<bool>(true));
  EXPECT_FALSE(run(with_timeout(kStillWaiting, notify.notified()))) << "no permit left over";
}

TEST_F(NotifyTest, CancelledWaitKeepsThePermitForTheNextOne) {
  Notify notify;
  EXPECT_FALSE(run(with_timeout(1ms, notify.notified())));
  notify.notify();
  EXPECT_TRUE(run(with_timeout(1s, notify.notified())));
}

// One notify per round, acknowledged before the next; the waiter keeps
// racing its wait against zero-length timers. A permit swallowed by a
// cancelled wait would leave a round unacknowledged for ever.
TEST_F(NotifyTest, NoPermitIsLostWhenWaitsAreRacedAgainstTimers) {
  constexpr int rounds = 500;
  auto notify = std::make_shared<Notify>();
  auto [ack_tx, ack_rx] = unbounded_channel<int>();
  spawn(
      runtime_,
      [](std::shared_ptr<Notify> notify, UnboundedSender<int> ack) -> Task<void> {
        for (int round = 0; round < rounds && !ack.is_closed();) {
          auto which = co_await (notify->notified() || sleep(0ms));
          if (which.index() == 0) ack.send(round++);
        }
      }(notify, std::move(ack_tx)),
      "waiter");

  bool all = run([](Notify& notify, Receiver<int>& acks) -> Task<bool> {
    for (int round = 0; round < rounds; ++round) {
      notify.notify();
      auto ack = co_await with_timeout(5s, acks.recv());
      if (!ack || *ack != std::optional<int>(round)) co_return false;
    }
    co_return true;
  }(*notify, ack_rx));
  EXPECT_TRUE(all);
}

// Two waiters, one of them cancelled about when it is handed the permit: a
// permit the cancelled one did not return must reach the other.
TEST_F(NotifyTest, PermitPassesOnFromACancelledWaiter) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    Notify notify;
    auto patient = oneshot_result(runtime_, with_timeout(10s, notify.notified()));
    auto hasty = oneshot_result(runtime_, with_timeout(0ms, notify.notified()));
    notify.notify();
    auto hasty_took_it = run(hasty.recv());
    ASSERT_TRUE(hasty_took_it.has_value());
    if (*hasty_took_it) notify.notify();
    ASSERT_EQ(run(patient.recv()), std::optional<bool>(true)) << "attempt " << attempt;
  }
}

}  // namespace
}  // namespace tv::runtime::testing
