#include "runtime/channel.hpp"
#include "runtime/notify.hpp"

#include "runtime/fixture.hpp"

#include <memory>
#include <vector>

namespace tv::runtime::testing {
namespace {

struct Bounded {
  static auto make() { return channel<int>(4); }
  static Task<bool> put(const Sender<int>& tx, int value) { co_return co_await tx.send(value); }
};

struct Unbounded {
  static auto make() { return unbounded_channel<int>(); }
  static Task<bool> put(const UnboundedSender<int>& tx, int value) { co_return tx.send(value); }
};

template <class Kind>
class ChannelKinds : public RuntimeTest {};
using Kinds = ::testing::Types<Bounded, Unbounded>;
TYPED_TEST_SUITE(ChannelKinds, Kinds);

TYPED_TEST(ChannelKinds, ReceiverDrainsEveryBufferedValueBeforeTheClose) {
  auto [tx, rx] = TypeParam::make();
  auto copy = std::make_optional(tx);
  this->run([](auto tx, auto& copy) -> Task<void> {
    EXPECT_TRUE(co_await TypeParam::put(tx, 1));
    EXPECT_TRUE(co_await TypeParam::put(*copy, 2));
    EXPECT_TRUE(co_await TypeParam::put(tx, 3));
  }(std::move(tx), copy));
  // The moved sender is gone; the copy still holds the channel open.
  EXPECT_FALSE(rx.is_closed());
  copy.reset();
  EXPECT_FALSE(rx.is_closed()) << "buffered values come before the close";

  auto received = this->run([](auto& rx) -> Task<std::vector<std::optional<int>>> {
    std::vector<std::optional<int>> values;
    for (int i = 0; i < 5; ++i) values.push_back(co_await rx.recv());
    co_return values;
  }(rx));
  EXPECT_EQ(received, (std::vector<std::optional<int>>{1, 2, 3, std::nullopt, std::nullopt}));
  EXPECT_TRUE(rx.is_closed());
}

TYPED_TEST(ChannelKinds, ChannelStaysOpenWhileAnyCopyOfTheSenderLives) {
  auto [tx, rx] = TypeParam::make();
  auto copy = std::make_optional(tx);
  { auto gone = std::move(tx); }
  EXPECT_EQ(this->run(with_timeout(kStillWaiting, rx.recv())), std::nullopt) << "recv must still be waiting";
  EXPECT_TRUE(this->run(TypeParam::put(*copy, 9)));
  copy.reset();
  EXPECT_EQ(this->run(rx.recv()), 9);
  EXPECT_EQ(this->run(rx.recv()), std::nullopt);
}

TYPED_TEST(ChannelKinds, SendFailsAtOnceWhenTheReceiverIsGone) {
  auto [tx, rx] = TypeParam::make();
  EXPECT_TRUE(this->run(TypeParam::put(tx, 1)));
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(this->run(TypeParam::put(tx, 2)));
  EXPECT_FALSE(tx.try_send(3));
  // Already gone: completes at once.
  EXPECT_TRUE(this->run(with_timeout(1s, tx.receiver_gone())));
}

TYPED_TEST(ChannelKinds, ProducerNoticesTheReceiverLeavingWhileWaitingForSomethingElse) {
  auto [tx, rx] = TypeParam::make();
  Notify never;
  auto noticed = oneshot_result(this->runtime_, [](auto tx, Notify& never) -> Task<bool> {
    auto which = co_await (tx.receiver_gone() || never.notified());
    co_return which.index() == 0;
  }(tx, never));
  EXPECT_EQ(this->run(with_timeout(kStillWaiting, noticed.recv())), std::nullopt) << "receiver still there";
  { auto gone = std::move(rx); }
  EXPECT_EQ(this->run(noticed.recv()), std::optional<bool>(true));
}

TYPED_TEST(ChannelKinds, CancelledRecvTakesNothing) {
  auto [tx, rx] = TypeParam::make();
  EXPECT_EQ(this->run(with_timeout(1ms, rx.recv())), std::nullopt);
  EXPECT_TRUE(this->run(TypeParam::put(tx, 7)));
  EXPECT_EQ(rx.try_recv(), 7);
}

// Values race against timers on both ends, across worker threads: every
// value arrives exactly once and in order, whichever side of each race won.
TYPED_TEST(ChannelKinds, NoValueIsLostOrDuplicatedWhenWaitsAreRacedAgainstTimers) {
  constexpr int count = 2000;
  auto [tx, rx] = TypeParam::make();
  spawn(
      this->runtime_,
      [](auto tx) -> Task<void> {
        for (int i = 0; i < count; ++i) {
          if constexpr (std::is_same_v<TypeParam, Bounded>) {
            for (;;) {
              auto which = co_await (tx.send(i) || sleep(0ms));
              if (which.index() == 0) break;
            }
          } else {
            tx.send(i);
            if (i % 8 == 0) co_await sleep(0ms);
          }
        }
      }(std::move(tx)),
      "producer");

  auto received = this->run([](auto& rx) -> Task<std::vector<int>> {
    std::vector<int> values;
    for (;;) {
      auto next = co_await (rx.recv() || sleep(0ms));
      if (next.index() == 1) continue;
      auto value = std::get<0>(next);
      if (!value) break;
      values.push_back(*value);
    }
    co_return values;
  }(rx));
  ASSERT_EQ(received.size(), std::size_t{count});
  for (int i = 0; i < count; ++i) ASSERT_EQ(received[i], i);
}

class BoundedChannel : public RuntimeTest {};

TEST_F(BoundedChannel, SendWaitsForRoomAndKeepsOrder) {
  auto [tx, rx] = channel<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(run(tx.send(2)));
  EXPECT_FALSE(tx.try_send(99)) << "full";
  EXPECT_EQ(run(with_timeout(kStillWaiting, tx.send(99))), std::nullopt) << "must wait for room";

  auto third = oneshot_result(runtime_, tx.send(3));
  EXPECT_EQ(run(rx.recv()), 1);
  EXPECT_EQ(run(third.recv()), std::optional<bool>(true));
  EXPECT_EQ(run(rx.recv()), 2);
  EXPECT_EQ(run(rx.recv()), 3) << "the cancelled send put nothing";
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST_F(BoundedChannel, SenderWaitingForRoomWakesAndFailsWhenTheReceiverLeaves) {
  auto [tx, rx] = channel<int>(1);
  EXPECT_TRUE(tx.try_send(1));
  auto blocked = oneshot_result(runtime_, tx.send(2));
  EXPECT_EQ(run(with_timeout(kStillWaiting, blocked.recv())), std::nullopt) << "waits for room";
  { auto gone = std::move(rx); }
  EXPECT_EQ(run(blocked.recv()), std::optional<bool>(false));
}

TEST_F(BoundedChannel, ManySendersWaitingForRoomAllGetThrough) {
  constexpr int senders = 6;
  constexpr int each = 300;
  auto [tx, rx] = channel<int>(1);
  for (int s = 0; s < senders; ++s) {
    spawn(
        runtime_,
        [](Sender<int> tx, int s) -> Task<void> {
          for (int i = 0; i < each; ++i) EXPECT_TRUE(co_await tx.send(s * each + i));
        }(tx, s),
        "sender");
  }
  { auto gone = std::move(tx); }
  auto seen = run([](Receiver<int>& rx) -> Task<std::vector<int>> {
    std::vector<int> next(senders, 0);
    while (auto value = co_await rx.recv()) {
      int s = *value / each;
      EXPECT_EQ(*value % each, next[s]) << "each sender's values stay in order";
      ++next[s];
    }
    co_return next;
  }(rx));
  EXPECT_EQ(seen, std::vector<int>(senders, each));
}

TEST_F(BoundedChannel, ZeroCapacityHoldsOneValue) {
  auto [tx, rx] = channel<int>(0);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_FALSE(tx.try_send(2));
  EXPECT_EQ(rx.try_recv(), 1);
}

TEST_F(RuntimeTest, ReceiverGoneDropsBufferedValues) {
  auto counted = std::make_shared<int>(0);
  auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
  EXPECT_TRUE(tx.send(counted));
  EXPECT_EQ(counted.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(counted.use_count(), 1);
}

}  // namespace
}  // namespace tv::runtime::testing
