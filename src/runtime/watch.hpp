#pragma once
// One value many tasks follow. Every publish bumps a version; a follower's
// changed() completes once for any number of bumps since it last looked, and
// gives false once the publisher is gone and nothing new is left to see.
// changed() may be cancelled without losing a bump.

#include "runtime/wait_list.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv::runtime {

namespace detail {

template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}

  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  WaitList following;
};

}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  // A copy of the current value. Does not count as having seen it.
  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Completes once a version this follower has not seen is there, and marks
  // it seen: true. False when the publisher is gone and nothing is new. The
  // receiver must outlive the wait's result; the wait itself keeps the shared
  // state, because a runtime that stops destroys the frames it drops in no
  // set order, possibly after this receiver and the publisher are gone.
  Task<bool> changed() { return changed_on(state_, &seen_); }

 private:
  template <class U>
  friend class Watch;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  static Task<bool> changed_on(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t* seen) {
    auto ready = [raw = state.get(), seen]() -> std::optional<bool> {
      if (raw->version != *seen) {
        *seen = raw->version;
        return true;
      }
      if (raw->closed) return false;
      return std::nullopt;
    };
    Task<bool> waiting = detail::wait_until(state->mutex, state->following, std::move(ready));
    co_return co_await std::move(waiting);
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;  // guarded by the state's mutex
};

template <class T>
class Watch {
 public:
  explicit Watch(T initial = T{}) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  Watch(Watch&&) noexcept = default;
  Watch& operator=(Watch&& other) noexcept {
    Watch gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Followers see the close after the last value.
  ~Watch() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->following.wake_all();
  }

  // Bumps the version and wakes every follower, even for an equal value.
  void publish(T value) {
    std::lock_guard lock(state_->mutex);
    state_->value = std::move(value);
    bump_locked();
  }

  // Publishes only a value different from the current one; true if it did.
  bool publish_if_changed(T value) {
    std::lock_guard lock(state_->mutex);
    if (state_->value == value) return false;
    state_->value = std::move(value);
    bump_locked();
    return true;
  }

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // A new follower counts the current version as seen.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

 private:
  void bump_locked() {
    ++state_->version;
    state_->following.wake_all();
  }

  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace tv::runtime
