#pragma once
// Whether a finished dictation's bookkeeping (history row, count, analytics,
// events) is still running: an update restart or a quit in between would
// lose it.
#include "runtime/task.hpp"
#include "runtime/watch.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace tv::app::dictation {

class FinishingWork {
 public:
  // Held from taking a finished dictation until its bookkeeping is done.
  class Hold {
   public:
    explicit Hold(FinishingWork& work) : work_(&work) { work_->count(+1); }
    ~Hold() {
      if (work_) work_->count(-1);
    }
    Hold(Hold&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        if (work_) work_->count(-1);
        work_ = std::exchange(other.work_, nullptr);
      }
      return *this;
    }

   private:
    FinishingWork* work_;
  };

  Hold hold() { return Hold(*this); }
  bool busy() const { return running_.get() > 0; }
  // Completes once no bookkeeping runs. The work must outlive the wait.
  runtime::Task<void> until_idle();

 private:
  void count(int change);

  std::mutex mutex_;  // one change of the count at a time
  runtime::Watch<std::uint32_t> running_{0};
};

}  // namespace tv::app::dictation
