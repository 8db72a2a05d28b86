#pragma once
// Closures handed to a thread that serves a display connection: it polls the
// connection and fd() together, and runs what waits when fd() is readable.

#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace tv::injector {

class ClosureQueue {
 public:
  ClosureQueue();
  ~ClosureQueue();
  ClosureQueue(const ClosureQueue&) = delete;
  ClosureQueue& operator=(const ClosureQueue&) = delete;

  // Readable while closures wait.
  int fd() const { return wake_fd_; }

  void post(std::function<void()> op);

  // Runs `f` on the serving thread and returns its result.
  template <class F>
  auto call(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // On the serving thread: runs every closure that waits.
  void run_pending();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> ops_;
  int wake_fd_ = -1;
};

}  // namespace tv::injector
