#pragma once
// A single value from one task to another. recv() gives nullopt when the
// sender goes without sending; send() fails when the receiver is gone.
// recv() may be cancelled without losing the value.

#include "runtime/wait_list.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv::runtime {

template <class T>
class OneshotReceiver;

namespace detail {

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sent = false;
  bool sender_alive = true;
  bool receiver_alive = true;
  WaitList receiving;
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    OneshotSender gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  ~OneshotSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->receiving.wake_all();
  }

  // False when the receiver is gone or a value was already sent.
  bool send(T value) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->sent) return false;
    state_->value.emplace(std::move(value));
    state_->sent = true;
    state_->receiving.wake_all();
    return true;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    OneshotReceiver gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  ~OneshotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->value);
  }

  // The value; nullopt when the sender went without sending (or it was
  // already received).
  Task<std::optional<T>> recv() { return recv_from(state_); }

  // The value if it has arrived.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take_locked(*state_).value_or(std::nullopt);
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  static std::optional<std::optional<T>> take_locked(detail::OneshotState<T>& state) {
    if (state.value) {
      std::optional<std::optional<T>> value(std::in_place, std::move(*state.value));
      state.value.reset();
      return value;
    }
    if (state.sent || !state.sender_alive) return std::optional<std::optional<T>>(std::in_place);
    return std::nullopt;
  }

  static Task<std::optional<T>> recv_from(std::shared_ptr<detail::OneshotState<T>> state) {
    co_return co_await detail::wait_until(state->mutex, state->receiving, [&] { return take_locked(*state); });
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace tv::runtime
