#pragma once
// The one way a task of this module waits for something another thread
// changes: the shared state under a std::mutex, a list of parked tasks, and a
// predicate re-checked after every wake. Cancellation (a `||` race, a
// timeout) never takes anything the task did not return.

#include "runtime/task.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tv::runtime::detail {

class WaitList;

// Set on an execution context once its threads have stopped for good. When
// the context is destroyed it drops its parked tasks in no set order, and
// Boost.Asio's channel service first empties every channel's wait queue while
// leaving the channel marked as having a waiter: a wake sent then (a dropped
// frame letting go of a receiver another parked task watches) would complete
// an operation that is gone. Nothing can run any more, so wakes are skipped.
class ContextStopped final : public asio::execution_context::service {
 public:
  using key_type = ContextStopped;
  inline static asio::execution_context::id id;

  explicit ContextStopped(asio::execution_context& context) : asio::execution_context::service(context) {}

  static ContextStopped& of(const Executor& executor) {
    return asio::use_service<ContextStopped>(asio::query(executor, asio::execution::context));
  }

  void mark() { stopped_.store(true, std::memory_order_release); }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  void shutdown() override {}
  std::atomic<bool> stopped_{false};
};

// One parked task. Lives in the waiting coroutine's frame; the owner's list
// points to it while it is linked. Every field is guarded by the owner's mutex.
class Waiter {
 public:
  explicit Waiter(const Executor& executor) : signal_(executor, 1), context_(ContextStopped::of(executor)) {}
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Completes once woken; throws operation_aborted when cancelled. A wake
  // that comes before the wait starts is kept (the signal holds one).
  auto wait() { return signal_.async_receive(asio::use_awaitable); }

 private:
  friend class WaitList;
  template <class PassOn>
  friend class ParkGuard;

  // A thread-safe wake-up that completes through the waiter's own executor,
  // never inline, so it is safe to send with the owner's mutex held.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
  const ContextStopped& context_;
  Waiter* prev_ = nullptr;
  Waiter* next_ = nullptr;
  bool linked_ = false;
  bool woken_ = false;
};

// First in, first out. Not thread-safe itself: guarded by the owner's mutex.
class WaitList {
 public:
  bool empty() const { return head_ == nullptr; }

  void push(Waiter& waiter) {
    waiter.prev_ = tail_;
    waiter.next_ = nullptr;
    (tail_ ? tail_->next_ : head_) = &waiter;
    tail_ = &waiter;
    waiter.linked_ = true;
    waiter.woken_ = false;
  }

  void remove(Waiter& waiter) {
    (waiter.prev_ ? waiter.prev_->next_ : head_) = waiter.next_;
    (waiter.next_ ? waiter.next_->prev_ : tail_) = waiter.prev_;
    waiter.prev_ = waiter.next_ = nullptr;
    waiter.linked_ = false;
  }

  void wake_one() {
    if (Waiter* waiter = head_) {
      remove(*waiter);
      waiter->woken_ = true;
      if (!waiter->context_.stopped()) waiter->signal_.try_send(boost::system::error_code{});
    }
  }

  void wake_all() {
    while (head_) wake_one();
  }

 private:
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
};

// Unlinks a waiter whose wait ends without a result (cancelled, or its frame
// destroyed when the runtime stops). A wake it had already received is
// handed on by `pass_on` (with the mutex held), so nothing stays parked while
// what it waits for is there.
template <class PassOn>
class ParkGuard {
 public:
  ParkGuard(std::mutex& mutex, WaitList& list, std::optional<Waiter>& waiter, PassOn& pass_on)
      : mutex_(mutex), list_(list), waiter_(waiter), pass_on_(pass_on) {}
  ParkGuard(const ParkGuard&) = delete;
  ParkGuard& operator=(const ParkGuard&) = delete;
  ~ParkGuard() {
    if (finished_ || !waiter_) return;
    std::lock_guard lock(mutex_);
    if (waiter_->linked_) {
      list_.remove(*waiter_);
    } else if (waiter_->woken_) {
      pass_on_();
    }
  }
  void finish() { finished_ = true; }

 private:
  std::mutex& mutex_;
  WaitList& list_;
  std::optional<Waiter>& waiter_;
  PassOn& pass_on_;
  bool finished_ = false;
};

template <class Ready>
using ReadyValue = typename std::invoke_result_t<Ready&>::value_type;

// Parks the calling task on `list` until `ready()`, called with `mutex` held,
// returns a value. `ready()` only runs while the task is not cancelled, so a
// cancelled wait has taken nothing. A wake received by a task that then
// leaves without a result goes through `pass_on()` (mutex held).
//
// Raced with `||`, the branch that completes first wins and the other's
// result is dropped. Each task runs on its own strand (see spawn), so the
// branches never run at once; resuming once through the strand before the
// first check makes taking the value and completing the branch one step, with
// no chance for the other branch to win in between.
template <class Ready, class PassOn>
Task<ReadyValue<Ready>> wait_until(std::mutex& mutex, WaitList& list, Ready ready, PassOn pass_on) {
  auto cancellation = co_await asio::this_coro::cancellation_state;
  const Executor executor = co_await asio::this_coro::executor;
  if (cancellation.slot().is_connected()) co_await asio::post(asio::use_awaitable);

  std::optional<Waiter> waiter;
  ParkGuard<PassOn> guard(mutex, list, waiter, pass_on);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
      }
      if (std::optional<ReadyValue<Ready>> value = ready()) {
        guard.finish();
        co_return std::move(*value);
      }
      if (!waiter) waiter.emplace(executor);
      list.push(*waiter);
    }
    co_await waiter->wait();
  }
}

// The next waiter on the list inherits an abandoned wake.
template <class Ready>
Task<ReadyValue<Ready>> wait_until(std::mutex& mutex, WaitList& list, Ready ready) {
  return wait_until(mutex, list, std::move(ready), [&list] { list.wake_one(); });
}

}  // namespace tv::runtime::detail
