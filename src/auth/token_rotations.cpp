/*
 * Counts the rotations under way and closes the door to new ones under the same mutex, so a start
 * is either counted before the close or gets no mark.
 */
#include "auth/token_rotations.hpp"

namespace tv::auth {

std::optional<TokenRotations::Mark> TokenRotations::start() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  ++under_way_;
  return std::optional<Mark>(std::in_place, *this);
}

void TokenRotations::finished() {
  {
    std::lock_guard lock(mutex_);
    --under_way_;
  }
  idle_.notify_all();
}

bool TokenRotations::close_and_wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  return idle_.wait_for(lock, limit, [this] { return under_way_ == 0; });
}

}  // namespace tv::auth
