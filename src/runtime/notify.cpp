#include "runtime/notify.hpp"

#include <optional>

namespace tv::runtime {

// Each notify with tasks waiting wakes one of them with a permit of its own,
// so two notifies wake two waiters; only with nobody waiting is the permit
// kept (once).
void Notify::notify() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    stored_ = true;
  } else {
    ++handed_;
    waiting_.wake_one();
  }
}

Task<void> Notify::notified() {
  co_await detail::wait_until(
      mutex_, waiting_,
      [this]() -> std::optional<bool> {
        if (handed_ > 0) {
          --handed_;
        } else if (stored_) {
          stored_ = false;
        } else {
          return std::nullopt;
        }
        return true;
      },
      // A woken waiter that gave up hands its permit to the next waiter, or
      // keeps it as the stored one.
      [this] {
        if (waiting_.empty()) {
          --handed_;
          stored_ = true;
        } else {
          waiting_.wake_one();
        }
      });
}

}  // namespace tv::runtime
