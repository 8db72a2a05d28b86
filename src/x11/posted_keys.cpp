#include "x11/posted_keys.hpp"

namespace tv::x11 {

void PostedKeys::announce(int count, Clock::duration lifetime) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  if (now >= expires_) pending_ = 0;
  pending_ += count;
  expires_ = now + lifetime;
}

bool PostedKeys::claim() {
  std::lock_guard lock(mutex_);
  if (pending_ == 0 || Clock::now() >= expires_) {
    pending_ = 0;
    return false;
  }
  --pending_;
  return true;
}

}  // namespace tv::x11
