#pragma once
// A part set-up makes after something that must reach it: the shortcuts feed
// the session, and the session's port sets their Escape flag. Empty until
// set-up sets it, then read from any thread.
#include <memory>
#include <mutex>

namespace tv::app::dictation {

template <class T>
class Later {
 public:
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // None until set.
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace tv::app::dictation
