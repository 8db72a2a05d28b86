#pragma once
// Waiting for the first of several tasks to succeed, as one flat group.
//
// Boost's `a || b || c` nests: it races (a || b) against c. When a takes a
// value (a channel's recv), the inner race still waits for b to end its
// cancellation, c can complete meanwhile and win, and a's value is dropped.
// Here every other branch is cancelled in the same step as one succeeds, so a
// branch that takes a value never loses it. Two tasks may use `||`; three or
// more use race().

#include "runtime/task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tv::runtime {
namespace detail {

template <class T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// co_spawn needs a default-constructible result.
template <class T>
Task<std::optional<RaceValue<T>>> race_branch(Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(task);
  }
}

// The result of the first branch, in completion order, that succeeded; when
// none did, the first one's exception.
template <class Variant, class Results, std::size_t... I>
Variant first_success(Results& results, std::index_sequence<I...>) {
  for (const std::size_t index : std::get<0>(results)) {
    std::optional<Variant> won;
    ((index == I && !std::get<1 + 2 * I>(results)
          ? (void)won.emplace(std::in_place_index<I>, std::move(*std::get<2 + 2 * I>(results)))
          : void()),
     ...);
    if (won) return std::move(*won);
  }
  std::exception_ptr first;
  ((std::get<0>(results)[0] == I ? (void)(first = std::get<1 + 2 * I>(results)) : void()), ...);
  std::rethrow_exception(first);
}

}  // namespace detail

// The first task to complete without throwing, by its position; the others
// are cancelled and awaited. void tasks give std::monostate.
template <class... Ts>
Task<std::variant<detail::RaceValue<Ts>...>> race(Task<Ts>... tasks) {
  const Executor executor = co_await asio::this_coro::executor;
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, detail::race_branch(std::move(tasks)), asio::deferred)...);
  auto waiting = group.async_wait(asio::experimental::wait_for_one_success(), asio::use_awaitable);
  auto results = co_await std::move(waiting);
  co_return detail::first_success<std::variant<detail::RaceValue<Ts>...>>(results,
                                                                          std::index_sequence_for<Ts...>{});
}

}  // namespace tv::runtime
