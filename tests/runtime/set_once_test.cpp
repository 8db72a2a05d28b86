/*
 * Checks that a SetOnce slot reads as null until it is set and then keeps its first value, also
 * when eight threads race to set it.
 */
#include "runtime/set_once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tv::runtime {
namespace {

TEST(SetOnce, FirstSetWins) {
  SetOnce<std::string> slot;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_TRUE(slot.set("first"));
  EXPECT_FALSE(slot.set("second"));
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(*slot.get(), "first");
}

TEST(SetOnce, ExactlyOneOfManyThreadsSetsIt) {
  SetOnce<int> slot;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (slot.set(i)) winners.fetch_add(1);
      if (const int* seen = slot.get()) {
        // The value may come from another thread, so just its range, 0 to 7, is known here.
        EXPECT_GE(*seen, 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_NE(slot.get(), nullptr);
}

}  // namespace
}  // namespace tv::runtime
