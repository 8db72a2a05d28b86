/*
 * Starts and stops the threads behind the runtime and launches detached tasks on them. Each
 * context's threads share one run loop, and spawn() gives a task its own strand there and logs an
 * exception that escapes it.
 */
#include "runtime/runtime.hpp"

#include "runtime/wait_list.hpp"

#include <spdlog/spdlog.h>

#include <pthread.h>

#include <algorithm>
#include <string>

namespace tv::runtime {

ThreadedContext::ThreadedContext(std::size_t threads, const char* thread_name)
    : work_(asio::make_work_guard(context_)) {
  // A request for zero threads still gets one, as otherwise nothing would run the context.
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, thread_name] {
      pthread_setname_np(pthread_self(), thread_name);
      context_.run();
    });
  }
}

ThreadedContext::~ThreadedContext() { stop(); }

void ThreadedContext::stop() {
  // The work guard has kept run() from returning while idle; stop() then ends it even with work
  // queued.
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    // A second call finds no joinable thread. A thread of this context must not call stop(), as it
    // cannot join itself.
    if (thread.joinable()) thread.join();
  }
  detail::ContextStopped::of(context_.get_executor()).mark();
}

Runtime::Runtime(RuntimeOptions options)
    : workers_(options.workers, "tv-worker"), blocking_(options.blocking_threads) {}

void Runtime::shutdown() {
  // Workers stop first, so a blocking job that finishes during shutdown no longer resumes its
  // task.
  workers_.stop();
  blocking_.shutdown();
}

namespace detail {

Executor task_strand(const Executor& executor) {
  using Plain = asio::io_context::executor_type;
  // A task spawned from a task gets a strand of its own on the same
  // io_context, not one nested in its parent's.
  if (const auto* strand = executor.target<asio::strand<Plain>>()) {
    return asio::make_strand(strand->get_inner_executor());
  }
  if (const auto* plain = executor.target<Plain>()) return asio::make_strand(*plain);
  return asio::make_strand(executor);
}

void log_task_failure(std::string_view name, const std::exception_ptr& error) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  spdlog::error("taviren_voice_lib::runtime: task failed task={} err={}", name, what);
}

}  // namespace detail

void spawn(const Executor& executor, Task<void> task, std::string_view name) {
  asio::co_spawn(detail::task_strand(executor), std::move(task),
                 [name = std::string(name)](const std::exception_ptr& error) {
                   // The error is null when the task ended normally.
                   if (error) detail::log_task_failure(name, error);
                 });
}

}  // namespace tv::runtime
