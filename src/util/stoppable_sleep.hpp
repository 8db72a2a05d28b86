#pragma once
// A thread's sleep that a stop request ends at once (the retry waits of the
// keyboard threads, which must not hold up the program's exit).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tv::util {

inline void sleep_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace tv::util
