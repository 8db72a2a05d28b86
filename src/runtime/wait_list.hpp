#pragma once
// The one way a task of this module waits for something another thread
// changes: the shared state under a std::mutex, a list of parked tasks, and a
// predicate re-checked after every wake. Cancellation (a `||` race, a
// timeout) never takes anything the task did not return.

#include "runtime/task.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <mutex>
#include <optional>
#include <type_traits>

namespace tv::runtime::detail {

class WaitList;

// One parked task. Lives in the waiting coroutine's frame; the owner's list
// points to it while it is linked. Every field is guarded by the owner's mutex.
class Waiter {
 public:
  explicit Waiter(const Executor& executor) : signal_(executor, 1) {}
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Completes once woken; throws operation_aborted when cancelled. A wake
  // that comes before the wait starts is kept (the signal holds one).
  auto wait() { return signal_.async_receive(asio::use_awaitable); }

 private:
  friend class WaitList;
  friend class ParkGuard;

  // A thread-safe wake-up that completes through the waiter's own executor,
  // never inline, so it is safe to send with the owner's mutex held.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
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
      waiter->signal_.try_send(boost::system::error_code{});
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
// destroyed when the runtime stops). A wake it had already received goes to
// the next waiter, so nobody stays parked while what it waits for is there.
class ParkGuard {
 public:
  ParkGuard(std::mutex& mutex, WaitList& list, std::optional<Waiter>& waiter)
      : mutex_(mutex), list_(list), waiter_(waiter) {}
  ParkGuard(const ParkGuard&) = delete;
  ParkGuard& operator=(const ParkGuard&) = delete;
  ~ParkGuard() {
    if (finished_ || !waiter_) return;
    std::lock_guard lock(mutex_);
    if (waiter_->linked_) {
      list_.remove(*waiter_);
    } else if (waiter_->woken_) {
      list_.wake_one();
    }
  }
  void finish() { finished_ = true; }

 private:
  std::mutex& mutex_;
  WaitList& list_;
  std::optional<Waiter>& waiter_;
  bool finished_ = false;
};

template <class Ready>
using ReadyValue = typename std::invoke_result_t<Ready&>::value_type;

// Parks the calling task on `list` until `ready()`, called with `mutex` held,
// returns a value. `ready()` only runs while the task is not cancelled, so a
// cancelled wait has taken nothing.
//
// Raced with `||`, the branch that completes first wins and the other's
// result is dropped. Each task runs on its own strand (see spawn), so the
// branches never run at once; resuming once through the strand before the
// first check makes taking the value and completing the branch one step, with
// no chance for the other branch to win in between.
template <class Ready>
Task<ReadyValue<Ready>> wait_until(std::mutex& mutex, WaitList& list, Ready ready) {
  auto cancellation = co_await asio::this_coro::cancellation_state;
  const Executor executor = co_await asio::this_coro::executor;
  if (cancellation.slot().is_connected()) co_await asio::post(asio::use_awaitable);

  std::optional<Waiter> waiter;
  ParkGuard guard(mutex, list, waiter);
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

}  // namespace tv::runtime::detail
