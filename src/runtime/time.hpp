#pragma once
// Waiting for time, and racing a wait against a timer. Durations are always
// parameters, so tests pass short ones.

#include "runtime/task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace tv::runtime {

// Cancellable (a `||` race or a timeout ends it early).
Task<void> sleep(std::chrono::milliseconds duration);

namespace detail {

// A task's exception as a value, so a failed task still ends a race: `||`
// only counts a branch that completes without throwing. (Not a std::variant:
// `||` would flatten it into its own result.)
template <class T>
struct Outcome {
  std::exception_ptr error;
  std::optional<T> value;
};

template <class T>
Task<Outcome<T>> capture_exception(Task<T> task) {
  Outcome<T> outcome;
  try {
    outcome.value.emplace(co_await std::move(task));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

Task<std::exception_ptr> capture_exception(Task<void> task);

}  // namespace detail

// The task's result, or nullopt when `limit` passes first (the task is then
// cancelled). The task's exceptions reach the caller.
template <class T>
Task<std::optional<T>> with_timeout(std::chrono::milliseconds limit, Task<T> task) {
  using namespace asio::experimental::awaitable_operators;
  Task<detail::Outcome<T>> guarded = detail::capture_exception(std::move(task));
  Task<void> timer = sleep(limit);
  auto result = co_await (std::move(guarded) || std::move(timer));
  if (result.index() == 1) co_return std::nullopt;
  auto& outcome = std::get<0>(result);
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(outcome.value);
}

// True when the task finished before `limit`.
Task<bool> with_timeout(std::chrono::milliseconds limit, Task<void> task);

}  // namespace tv::runtime
