#pragma once
// A slot written at most once and read without locking afterwards.

#include <atomic>
#include <optional>
#include <utility>

namespace tv::runtime {

template <class T>
class SetOnce {
 public:
  SetOnce() = default;
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;

  // True for the first call only; later values are dropped.
  bool set(T value) {
    int expected = empty;
    if (!state_.compare_exchange_strong(expected, writing, std::memory_order_acquire)) {
      return false;
    }
    value_.emplace(std::move(value));
    state_.store(ready, std::memory_order_release);
    return true;
  }

  // Null until a set() has finished.
  const T* get() const { return state_.load(std::memory_order_acquire) == ready ? &*value_ : nullptr; }

 private:
  static constexpr int empty = 0;
  static constexpr int writing = 1;
  static constexpr int ready = 2;

  std::atomic<int> state_{empty};
  std::optional<T> value_;
};

}  // namespace tv::runtime
