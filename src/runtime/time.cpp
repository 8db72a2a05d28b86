#include "runtime/time.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tv::runtime {

Task<void> sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

Task<std::exception_ptr> capture_exception(Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

}  // namespace detail

Task<bool> with_timeout(std::chrono::milliseconds limit, Task<void> task) {
  using namespace asio::experimental::awaitable_operators;
  Task<std::exception_ptr> guarded = detail::capture_exception(std::move(task));
  Task<void> timer = sleep(limit);
  auto result = co_await (std::move(guarded) || std::move(timer));
  if (result.index() == 1) co_return false;
  if (auto error = std::get<0>(result)) std::rethrow_exception(error);
  co_return true;
}

}  // namespace tv::runtime
