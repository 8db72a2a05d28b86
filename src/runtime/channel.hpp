#pragma once
// Many-senders, one-receiver queues between tasks.
//
// Bounded (`channel<T>(capacity)`): a send waits for room. Unbounded
// (`unbounded_channel<T>()`): a send never waits. In both:
// - no value is ever lost: when every sender is gone the receiver first gets
//   every buffered value, then the close (nullopt);
// - when the receiver is gone a send fails at once, a sender waiting for room
//   wakes and fails, and `receiver_gone()` completes, so a producer notices
//   its consumer leaving while it waits for something else;
// - senders are copyable; the channel closes when the last copy is gone;
// - recv(), send() and receiver_gone() may be cancelled (raced with `||`,
//   with_timeout): a cancelled recv takes no value, a cancelled send puts none.
// The Receiver and every Sender may be used from any thread.

#include "runtime/wait_list.hpp"

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv::runtime {

template <class T>
class Receiver;

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::deque<T> queue;
  const std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
  WaitList receiving;      // the receiver, waiting for a value or the close
  WaitList sending;        // senders waiting for room
  WaitList watching_gone;  // senders waiting for the receiver to leave
};

// The sender count and what bounded and unbounded senders share.
template <class T>
class SenderBase {
 public:
  SenderBase(const SenderBase& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  SenderBase(SenderBase&& other) noexcept : state_(std::move(other.state_)) {}
  SenderBase& operator=(SenderBase other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~SenderBase() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->receiving.wake_all();
  }

  // Completes once the receiver is gone (at once if it already is).
  Task<void> receiver_gone() const { return wait_gone(state_); }

  // True once the receiver is gone: every later send fails.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 protected:
  explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}

  // Puts `value` when the receiver is there and the buffer has room (with
  // the mutex held). nullopt: full; false: receiver gone.
  static std::optional<bool> put_locked(ChannelState<T>& state, T& value) {
    if (!state.receiver_alive) return false;
    if (state.queue.size() >= state.capacity) return std::nullopt;
    state.queue.push_back(std::move(value));
    state.receiving.wake_one();
    return true;
  }

  std::shared_ptr<ChannelState<T>> state_;

 private:
  static Task<void> wait_gone(std::shared_ptr<ChannelState<T>> state) {
    co_await wait_until(state->mutex, state->watching_gone, [&]() -> std::optional<bool> {
      if (state->receiver_alive) return std::nullopt;
      return true;
    });
  }
};

}  // namespace detail

template <class T>
class Sender : public detail::SenderBase<T> {
 public:
  // Waits for room; false when the receiver is gone (the value is dropped).
  // The pending send counts as a sender, so the channel stays open until it
  // has put its value.
  Task<bool> send(T value) const { return send_from(*this, std::move(value)); }

  // Puts the value only if there is room now; false when full or closed.
  bool try_send(T value) const {
    std::lock_guard lock(this->state_->mutex);
    return this->put_locked(*this->state_, value).value_or(false);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : detail::SenderBase<T>(std::move(state)) {}

  static Task<bool> send_from(Sender self, T value) {
    auto& state = *self.state_;
    co_return co_await detail::wait_until(state.mutex, state.sending,
                                          [&] { return Sender::put_locked(state, value); });
  }
};

template <class T>
class UnboundedSender : public detail::SenderBase<T> {
 public:
  // Never waits; false when the receiver is gone (the value is dropped).
  bool send(T value) const {
    std::lock_guard lock(this->state_->mutex);
    return this->put_locked(*this->state_, value).value_or(false);
  }
  bool try_send(T value) const { return send(std::move(value)); }

 private:
  template <class U>
  friend std::pair<UnboundedSender<U>, Receiver<U>> unbounded_channel();
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : detail::SenderBase<T>(std::move(state)) {}
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Dropping the receiver drops what is buffered and fails every sender.
  ~Receiver() {
    if (!state_) return;
    std::deque<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
    state_->sending.wake_all();
    state_->watching_gone.wake_all();
  }

  // The next value; nullopt once every sender is gone and the buffer is empty.
  Task<std::optional<T>> recv() { return recv_from(state_); }

  // The next value if one is buffered now.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take_locked(*state_).value_or(std::nullopt);
  }

  // True when every sender is gone and nothing is buffered.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  template <class U>
  friend std::pair<UnboundedSender<U>, Receiver<U>> unbounded_channel();

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // With the mutex held. Outer nullopt: nothing yet; inner nullopt: closed.
  static std::optional<std::optional<T>> take_locked(detail::ChannelState<T>& state) {
    if (!state.queue.empty()) {
      std::optional<std::optional<T>> value(std::in_place, std::move(state.queue.front()));
      state.queue.pop_front();
      state.sending.wake_one();
      return value;
    }
    if (state.senders == 0) return std::optional<std::optional<T>>(std::in_place);
    return std::nullopt;
  }

  static Task<std::optional<T>> recv_from(std::shared_ptr<detail::ChannelState<T>> state) {
    co_return co_await detail::wait_until(state->mutex, state->receiving, [&] { return take_locked(*state); });
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` values (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(std::numeric_limits<std::size_t>::max());
  return {UnboundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace tv::runtime
