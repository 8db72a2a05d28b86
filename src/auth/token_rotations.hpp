#pragma once
// The refreshes whose rotated refresh token is not stored yet. The service
// retires the old token as it answers, so a program that ends before the new
// one reaches the keychain leaves a dead token behind: its end waits for them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace tv::auth {

class TokenRotations {
 public:
  // Marks one rotation under way until destroyed.
  class Mark {
   public:
    explicit Mark(TokenRotations& rotations) : rotations_(&rotations) {}
    Mark(Mark&& other) noexcept : rotations_(std::exchange(other.rotations_, nullptr)) {}
    Mark& operator=(Mark&&) = delete;
    ~Mark() {
      if (rotations_) rotations_->finished();
    }

   private:
    TokenRotations* rotations_;
  };

  // A mark for a rotation about to start; none once the program is ending,
  // when no new rotation may start.
  std::optional<Mark> start();
  // Lets no new rotation start and waits up to `limit` for those under way;
  // false when one is still under way at the limit.
  bool close_and_wait(std::chrono::milliseconds limit);

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  int under_way_ = 0;
  bool closed_ = false;
};

}  // namespace tv::auth
