#pragma once
// Inside the HTTP client: the thread that drives every transfer through one
// curl multi handle, and the state of one transfer. Not for use elsewhere.

#include "net/http_types.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tv::net::detail {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// What a transfer reports to the task that reads it, in this order: the
// head, the body's pieces, then the end or a failure (a failure may also
// come first).
struct TransferEvent {
  enum class Kind { Head, Piece, End, Failed } kind;
  HttpHead head;
  std::string data;
  HttpError error = HttpError::Transfer;
};

class ReaderGate;

// The events of one transfer on their way to its reader. A waiting read is
// parked at the gate of the reader's context (see reader_gate.hpp), so the
// queue holds no reference to that context and a transfer may end on the
// transfer thread after the reader's event loop is gone.
class EventQueue {
 public:
  // Called with the event by whoever completes the read; it must not run the
  // reader inline (it posts to the reader's executor).
  using Waiter = std::move_only_function<void(TransferEvent)>;

  // Transfer thread: hands the event to the waiting reader, or keeps it.
  void push(TransferEvent event);
  // Reader: completes the waiter with the oldest event, or parks it at the
  // gate until one arrives; returns the ticket of a parked waiter (0 when
  // completed).
  std::uint64_t pop_or_wait(std::shared_ptr<ReaderGate> gate, Waiter waiter);
  // Takes back the parked waiter when it is still the one of this ticket.
  Waiter withdraw(std::uint64_t ticket);

 private:
  std::mutex mutex_;
  std::deque<TransferEvent> events_;
  std::shared_ptr<ReaderGate> gate_;
  std::uint64_t ticket_ = 0;
};

class Engine;

struct Transfer {
  // Pieces the reader has not taken yet before the transfer is paused.
  static constexpr int max_queued_pieces = 32;

  EventQueue events;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  std::string request_body;
  std::weak_ptr<Engine> engine;

  // Used by the transfer thread only.
  HttpHead head;
  bool head_sent = false;

  // Shared between the reader and the transfer thread.
  std::atomic<bool> cancelled{false};
  std::atomic<int> queued{0};
  std::atomic<bool> paused{false};
};

class Engine {
 public:
  Engine();
  // Joins the thread, and never runs on it: that thread holds no waiting
  // task, so the last copy of a client never goes there (see reader_gate.hpp).
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void start(std::shared_ptr<Transfer> transfer);
  // Asks the thread to stop a transfer (its `cancelled` flag already set).
  void wake();
  // Asks the thread to go on with a transfer paused for a slow reader.
  void resume(std::shared_ptr<Transfer> transfer);

 private:
  void run();
  void take_requests(std::vector<std::shared_ptr<Transfer>>& started,
                     std::vector<std::shared_ptr<Transfer>>& resumed, bool& stopping);
  void finish(CURL* easy, CURLcode code);
  void finish_all();

  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> starting_;
  std::vector<std::shared_ptr<Transfer>> resuming_;
  bool stopping_ = false;
  // Used by the transfer thread only.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  std::thread thread_;
};

// The callbacks curl calls on the transfer thread.
size_t on_header(char* data, size_t size, size_t count, void* transfer);
size_t on_body(char* data, size_t size, size_t count, void* transfer);
int on_progress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace tv::net::detail
