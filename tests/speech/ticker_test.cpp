// The engines' tick raced against other waits, as their loops do.

#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "speech/ticker.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace tv::speech {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// The only worker is held busy while the tick falls due and, at the end, the
// other branch is woken: both complete together and the other branch often
// wins. A tick that lost is still due: the next wait ends at once, not a
// whole period later.
TEST(TickerTest, ATickThatLosesARaceIsNotConsumed) {
  runtime::Runtime runtime{runtime::RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  const int lost = runtime::block_on(runtime, [](runtime::Executor worker) -> runtime::Task<int> {
    const runtime::Executor executor = co_await boost::asio::this_coro::executor;
    int lost_races = 0;
    for (int i = 0; i < 40; ++i) {
      Ticker tick(executor, 1h);
      runtime::Notify other;
      boost::asio::post(worker, [&other] {
        std::this_thread::sleep_for(2ms);
        other.notify();
      });
      runtime::Task<void> woken = other.notified();
      runtime::Task<void> ticked = tick.wait();
      std::variant<std::monostate, std::monostate> first = co_await (std::move(woken) || std::move(ticked));
      if (first.index() == 1) continue;
      ++lost_races;
      runtime::Task<void> next = tick.wait();
      const bool due = co_await runtime::with_timeout(1s, std::move(next));
      EXPECT_TRUE(due) << "race " << i;
    }
    co_return lost_races;
  }(runtime.executor()));
  EXPECT_GT(lost, 0);
}

}  // namespace
}  // namespace tv::speech
