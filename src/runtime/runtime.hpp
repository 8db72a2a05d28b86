#pragma once
// The background runtime: an io_context run by a few worker threads for the
// tasks, and a separate blocking pool for work that blocks a thread (SQLite
// statements, HTTP transfers, key injection).

#include "runtime/task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tv::runtime {

struct RuntimeOptions {
  std::size_t workers = 2;
  // HTTP transfers hold a blocking thread for as long as they stream (a long
  // upload or a speech session can take minutes), while database statements
  // need one within milliseconds. With this many threads a handful of long
  // transfers can never take them all, and idle threads cost nothing.
  std::size_t blocking_threads = 16;
};

// Threads running one io_context until stopped.
class ThreadedContext {
 public:
  ThreadedContext(std::size_t threads, const char* thread_name);
  ~ThreadedContext();
  ThreadedContext(const ThreadedContext&) = delete;
  ThreadedContext& operator=(const ThreadedContext&) = delete;

  asio::io_context& context() { return context_; }
  // Stops the threads; work not yet run is dropped. Idempotent.
  void stop();

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads) : threads_(threads, "tv-blocking") {}

  asio::io_context::executor_type executor() { return threads_.context().get_executor(); }
  void shutdown() { threads_.stop(); }

 private:
  ThreadedContext threads_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime() { shutdown(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return workers_.context().get_executor(); }
  BlockingPool& blocking() { return blocking_; }
  // Stops both thread groups; tasks still pending are dropped. Idempotent.
  void shutdown();

 private:
  ThreadedContext workers_;
  BlockingPool blocking_;  // after workers_: its pending work refers to them
};

namespace detail {

// Every task gets its own strand on the workers: a task never runs on two
// threads at once, so the two sides of a `||` race take turns (wait_until
// relies on it).
Executor task_strand(const Executor& executor);

void log_task_failure(std::string_view name, const std::exception_ptr& error);

}  // namespace detail

// Runs `task` detached. An exception that reaches its top is logged with the
// task's name, never thrown further.
void spawn(const Executor& executor, Task<void> task, std::string_view name);
inline void spawn(Runtime& runtime, Task<void> task, std::string_view name) {
  spawn(runtime.executor(), std::move(task), name);
}

// Runs f() on the blocking pool and resumes the awaiting task with its result;
// an exception from f is rethrown in the awaiting task. Not cancellable: once
// started, f runs to its end.
template <class F>
Task<std::invoke_result_t<F&>> run_blocking(BlockingPool& pool, F f) {
  using R = std::invoke_result_t<F&>;
  using Outcome = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;
  auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Outcome)>(
      [&pool](auto handler, F work) {
        // Keeps the awaiting task's executor alive until the result is back.
        auto resume_on = asio::prefer(asio::get_associated_executor(handler, pool.executor()),
                                      asio::execution::outstanding_work.tracked);
        asio::post(pool.executor(), [handler = std::move(handler), work = std::move(work), resume_on]() mutable {
          std::exception_ptr error;
          Outcome result{};
          try {
            if constexpr (std::is_void_v<R>) {
              work();
            } else {
              result.emplace(work());
            }
          } catch (...) {
            error = std::current_exception();
          }
          asio::dispatch(resume_on, [handler = std::move(handler), error, result = std::move(result)]() mutable {
            std::move(handler)(error, std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(f));
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

// For tests and set-up: runs `task` on the runtime and blocks the calling
// thread (never a worker) until it ends; returns its value or rethrows.
template <class R>
R block_on(Runtime& runtime, Task<R> task) {
  const Executor strand = detail::task_strand(runtime.executor());
  if constexpr (std::is_void_v<R>) {
    asio::co_spawn(strand, std::move(task), asio::use_future).get();
  } else {
    // co_spawn needs a default-constructible result; a lock guard is not.
    auto wrapped = [](Task<R> inner) -> Task<std::optional<R>> {
      co_return std::optional<R>(co_await std::move(inner));
    };
    return *asio::co_spawn(strand, wrapped(std::move(task)), asio::use_future).get();
  }
}

}  // namespace tv::runtime
