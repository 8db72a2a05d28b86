#pragma once
// The engines' periodic tick: the first is due at once, and ticks that fell
// due while the task was busy follow in a burst.

#include "runtime/task.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>

namespace tv::speech {

class Ticker {
 public:
  Ticker(const runtime::Executor& executor, std::chrono::milliseconds period)
      : timer_(executor), period_(period), next_(std::chrono::steady_clock::now()) {}

  // Cancellable: a cancelled wait consumes no tick, even when the timer had
  // already fired as the race it was in ended.
  runtime::Task<void> wait() {
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    timer_.expires_at(next_);
    co_await timer_.async_wait(boost::asio::use_awaitable);
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    next_ += period_;
  }

 private:
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace tv::speech
