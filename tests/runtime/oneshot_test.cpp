#include "runtime/oneshot.hpp"

#include "runtime/fixture.hpp"

#include <string>

namespace tv::runtime::testing {
namespace {

class OneshotTest : public RuntimeTest {};

TEST_F(OneshotTest, DeliversTheValueOnce) {
  auto [tx, rx] = oneshot<std::string>();
  auto got = oneshot_result(runtime_, rx.recv());
  EXPECT_EQ(run(with_timeout(kStillWaiting, got.recv())), std::nullopt) << "nothing sent yet";
  EXPECT_TRUE(tx.send("ready"));
  EXPECT_FALSE(tx.send("again"));
  EXPECT_EQ(run(got.recv()), std::optional<std::optional<std::string>>("ready"));
  EXPECT_EQ(run(rx.recv()), std::nullopt) << "already received";
}

TEST_F(OneshotTest, SenderGoneWithoutSendingClosesTheReceiver) {
  auto [tx, rx] = oneshot<int>();
  auto got = oneshot_result(runtime_, rx.recv());
  { auto gone = std::move(tx); }
  EXPECT_EQ(run(got.recv()), std::optional<std::optional<int>>(std::in_place));
}

TEST_F(OneshotTest, SendFailsWhenTheReceiverIsGone) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
}

TEST_F(OneshotTest, CancelledRecvLeavesTheValue) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_EQ(run(with_timeout(1ms, rx.recv())), std::nullopt);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(tx.send(5));
  EXPECT_EQ(run(rx.recv()), 5);
}

}  // namespace
}  // namespace tv::runtime::testing
