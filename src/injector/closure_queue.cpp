/*
 * Pairs a locked deque with an eventfd: post() appends and then signals, while run_pending()
 * clears the signal and then takes the whole deque.
 */
#include "injector/closure_queue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tv::injector {

ClosureQueue::ClosureQueue() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ClosureQueue::~ClosureQueue() { close(wake_fd_); }

void ClosureQueue::post(std::function<void()> op) {
  {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
}

void ClosureQueue::run_pending() {
  std::uint64_t count;
  // Reset before the swap: a closure posted in between leaves the fd readable, at worst for one
  // empty round.
  [[maybe_unused]] auto got = read(wake_fd_, &count, sizeof count);
  std::deque<std::function<void()>> ops;
  {
    std::lock_guard lock(mutex_);
    ops.swap(ops_);
  }
  // Run without the lock, so a closure may itself post.
  for (auto& op : ops) op();
}

}  // namespace tv::injector
