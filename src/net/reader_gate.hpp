#pragma once
// Inside the HTTP client: where a task that waits for a transfer's next event
// parks its completion, one gate per execution context of such tasks.
//
// Why not in the transfer: the completion owns the waiting task and what it
// holds, the last copy of a client among them. Once the task's context has
// shut down (the runtime's does while it is destroyed, at the program's exit)
// a completion posted to it is destroyed where it was posted, so the transfer
// thread would destroy the task and the client, whose engine joins that very
// thread; once the context is freed, the post would touch freed memory.
// Parked at the context's gate instead, the completions go when the context
// shuts down, on the thread that shuts it down, and the transfer thread posts
// only through an open gate, to a context that is surely up.

#include "net/curl_engine.hpp"

#include <boost/asio/execution_context.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tv::net::detail {

class ReaderGate {
 public:
  using Waiter = EventQueue::Waiter;

  // The gate of the context, made with the context's first parked waiter.
  // Execution contexts shut their services down newest first, so this gate
  // closes before the strand and the scheduler of the task that made it:
  // while it is open, a completion posted to them is queued, never dropped.
  static std::shared_ptr<ReaderGate> of(boost::asio::execution_context& context);

  // Keeps the waiter until it is completed, withdrawn or the gate closes.
  // Nothing parks at a closed gate: it closes when its context shuts down,
  // and no task of that context runs any more. Keys are unique among gates.
  std::uint64_t park(Waiter waiter);
  // Any thread: completes the parked waiter with the event; nothing once it
  // was withdrawn or the gate closed (its task is gone).
  void complete(std::uint64_t key, TransferEvent event);
  // Takes the parked waiter back; none once the gate closed.
  Waiter withdraw(std::uint64_t key);
  // The context shuts down: nothing completes any more, and the parked
  // waiters (with their tasks) are destroyed on this thread.
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::unordered_map<std::uint64_t, Waiter> parked_;
};

}  // namespace tv::net::detail
