#pragma once
// A mutex a task can hold across suspension points. Waiting tasks are woken
// in order; a cancelled lock() never ends up holding it.

#include "runtime/wait_list.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace tv::runtime {

class AsyncMutex {
 public:
  // Holds the lock until destroyed (or unlock()).
  class Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // The mutex must outlive the wait and every guard.
  Task<Guard> lock();
  std::optional<Guard> try_lock();

 private:
  std::optional<Guard> take_locked();

  std::mutex mutex_;
  bool locked_ = false;
  detail::WaitList waiting_;
};

}  // namespace tv::runtime
