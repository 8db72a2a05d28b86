/*
 * Counts the bookkeeping under way and lets a task wait for zero.
 */
#include "app/dictation/finishing_work.hpp"

namespace tv::app::dictation {

void FinishingWork::count(int change) {
  // Covers the read and the publish together: two holds taken at once from 0 could otherwise both
  // publish 1.
  std::lock_guard lock(mutex_);
  running_.publish(static_cast<std::uint32_t>(static_cast<int>(running_.get()) + change));
}

runtime::Task<void> FinishingWork::until_idle() {
  runtime::WatchReceiver<std::uint32_t> running = running_.subscribe();
  while (running.get() > 0) {
    const bool changed = co_await running.changed();
    if (!changed) co_return;
  }
}

}  // namespace tv::app::dictation
