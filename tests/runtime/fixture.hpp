#pragma once
// A real multi-threaded runtime per test, so every primitive is exercised
// with tasks on several worker threads.

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tv::runtime::testing {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// Long enough that a wait which should end does end, short enough that
// tests of "still waiting" stay fast.
inline constexpr std::chrono::milliseconds kStillWaiting{20};

class RuntimeTest : public ::testing::Test {
 protected:
  template <class R>
  R run(Task<R> task) {
    return block_on(runtime_, std::move(task));
  }

  Runtime runtime_{RuntimeOptions{.workers = 4, .blocking_threads = 4}};
};

// Runs `task` in the background; its result arrives through the receiver.
template <class R>
OneshotReceiver<R> oneshot_result(Runtime& runtime, Task<R> task) {
  auto [tx, rx] = oneshot<R>();
  spawn(
      runtime,
      [](OneshotSender<R> tx, Task<R> task) -> Task<void> { tx.send(co_await std::move(task)); }(std::move(tx),
                                                                                                 std::move(task)),
      "test");
  return std::move(rx);
}

}  // namespace tv::runtime::testing
