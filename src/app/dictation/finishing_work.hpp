#pragma once
// Whether a finished dictation's bookkeeping (history row, count, analytics,
// events) is still running: an update restart in between would lose it.
#include <atomic>
#include <cstdint>
#include <utility>

namespace tv::app::dictation {

class FinishingWork {
 public:
  // Held from taking a finished dictation until its bookkeeping is done.
  class Hold {
   public:
    explicit Hold(FinishingWork& work) : work_(&work) { work_->running_.fetch_add(1); }
    ~Hold() {
      if (work_) work_->running_.fetch_sub(1);
    }
    Hold(Hold&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        if (work_) work_->running_.fetch_sub(1);
        work_ = std::exchange(other.work_, nullptr);
      }
      return *this;
    }

   private:
    FinishingWork* work_;
  };

  Hold hold() { return Hold(*this); }
  bool busy() const { return running_.load() > 0; }

 private:
  std::atomic<std::uint32_t> running_{0};
};

}  // namespace tv::app::dictation
