/*
 * notify() sets one flag and wakes a waiter; notified() clears that flag under the same mutex
 * before completing.
 */
#include "runtime/notify.hpp"

#include <optional>

namespace tv::runtime {

void Notify::notify() {
  std::lock_guard lock(mutex_);
  permit_ = true;
  waiting_.wake_one();
}

Task<void> Notify::notified() {
  co_await detail::wait_until(mutex_, waiting_, [this]() -> std::optional<bool> {
    if (!permit_) return std::nullopt;
    permit_ = false;
    return true;
  });
}

}  // namespace tv::runtime
