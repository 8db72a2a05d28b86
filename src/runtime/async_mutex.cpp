/*
 * Ownership is one flag guarded by a std::mutex. lock() and try_lock() both claim it through
 * take_locked(), and a Guard clears it and wakes one waiter.
 */
#include "runtime/async_mutex.hpp"

namespace tv::runtime {

void AsyncMutex::Guard::unlock() {
  // Null after a move or an earlier unlock, so the destructor releases nothing twice.
  if (!mutex_) return;
  std::lock_guard lock(mutex_->mutex_);
  mutex_->locked_ = false;
  mutex_->waiting_.wake_one();
  mutex_ = nullptr;
}

std::optional<AsyncMutex::Guard> AsyncMutex::take_locked() {
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_return co_await detail::wait_until(mutex_, waiting_, [this] { return take_locked(); });
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  return take_locked();
}

}  // namespace tv::runtime
