#include "runtime/channel.hpp"
#include "runtime/notify.hpp"
#include "runtime/race.hpp"
#include "fixture.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace tv::runtime::testing {
namespace {

class RaceTest : public RuntimeTest {};

TEST_F(RaceTest, GivesTheFirstToSucceedByItsPosition) {
  auto result = run([]() -> Task<std::variant<int, std::monostate, std::string>> {
    Task<int> slow = []() -> Task<int> {
      co_await sleep(1h);
      co_return 1;
    }();
    Task<void> failing = []() -> Task<void> {
      throw std::runtime_error("lost");
      co_return;
    }();
    Task<std::string> quick = []() -> Task<std::string> {
      co_await sleep(5ms);
      co_return "quick";
    }();
    co_return co_await race(std::move(slow), std::move(failing), std::move(quick));
  }());
  EXPECT_EQ(result.index(), 2U);
  EXPECT_EQ(std::get<2>(result), "quick");
}

TEST_F(RaceTest, RethrowsTheFirstFailureWhenNoneSucceeds) {
  auto racing = []() -> Task<void> {
    Task<void> first = []() -> Task<void> {
      throw std::runtime_error("first");
      co_return;
    }();
    Task<void> second = []() -> Task<void> {
      co_await sleep(5ms);
      throw std::runtime_error("second");
    }();
    (void)co_await race(std::move(first), std::move(second));
  };
  try {
    run(racing());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

// Two channels fed at once from another thread while the reader is parked on
// both, read through one race each time: whichever receive wins, the other
// has taken nothing.
TEST_F(RaceTest, NoValueIsLostWhenSeveralReceivesAreReadyAtOnce) {
  constexpr int count = 3000;
  auto [even_tx, even_rx] = unbounded_channel<int>();
  auto [odd_tx, odd_rx] = unbounded_channel<int>();
  std::thread producer([even = std::move(even_tx), odd = std::move(odd_tx)] {
    for (int i = 0; i < count; i += 2) {
      even.send(i);
      odd.send(i + 1);
      std::this_thread::sleep_for(20us);
    }
  });
  auto received = run([](Receiver<int>& even, Receiver<int>& odd) -> Task<std::vector<int>> {
    Notify never;
    std::vector<int> values;
    bool even_open = true;
    bool odd_open = true;
    while (even_open && odd_open) {
      Task<void> idle = never.notified();
      Task<std::optional<int>> next_even = even.recv();
      Task<std::optional<int>> next_odd = odd.recv();
      std::variant<std::monostate, std::optional<int>, std::optional<int>> next =
          co_await race(std::move(idle), std::move(next_even), std::move(next_odd));
      std::optional<int> value = next.index() == 1 ? std::get<1>(next) : std::get<2>(next);
      if (value) {
        values.push_back(*value);
      } else {
        (next.index() == 1 ? even_open : odd_open) = false;
      }
    }
    Receiver<int>& rest = even_open ? even : odd;
    for (;;) {
      std::optional<int> value = co_await rest.recv();
      if (!value) break;
      values.push_back(*value);
    }
    co_return values;
  }(even_rx, odd_rx));
  producer.join();
  std::sort(received.begin(), received.end());
  ASSERT_EQ(received.size(), std::size_t{count});
  for (int i = 0; i < count; ++i) ASSERT_EQ(received[i], i);
}

}  // namespace
}  // namespace tv::runtime::testing
