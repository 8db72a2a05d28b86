#pragma once
// Wakes one waiting task. A notify with nobody waiting is kept as one permit,
// so several notifies before a wait wake it once. notified() may be cancelled
// without losing a permit.

#include "runtime/wait_list.hpp"

#include <mutex>

namespace tv::runtime {

class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify();
  // The Notify must outlive the wait.
  Task<void> notified();

 private:
  std::mutex mutex_;
  bool stored_ = false;  // the permit kept while nobody waits
  int handed_ = 0;       // permits given with wakes, not yet taken
  detail::WaitList waiting_;
};

}  // namespace tv::runtime
