#pragma once
// Waits for what a test can only look at again and again (a file another
// program writes, a window's state), never a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace tv::test {

// True once `done` answers true; false when `limit` passed first.
inline bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}

}  // namespace tv::test
