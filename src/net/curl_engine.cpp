/*
 * Runs HTTP transfers on one thread that owns the curl multi handle and the table of active
 * transfers. Other threads only queue a transfer or set a flag, then wake that thread from its
 * poll. curl's callbacks turn a reply into events, which pass through the transfer's EventQueue to
 * its reader. When the reader falls behind, on_body pauses the transfer until the reader asks for
 * a resume. finish() takes a transfer out of the table and sends its last event.
 */
#include "net/curl_engine.hpp"

#include "net/reader_gate.hpp"

#include <pthread.h>

#include <charconv>
#include <limits>
#include <utility>

namespace tv::net::detail {
namespace {

HttpError error_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return HttpError::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED: return HttpError::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::InvalidRequest;
    case CURLE_ABORTED_BY_CALLBACK: return HttpError::Cancelled;
    // Codes not listed, such as the CURLE_FAILED_INIT of a handle that could not be added, count
    // as Transfer.
    default: return HttpError::Transfer;
  }
}

void deliver(Transfer& transfer, TransferEvent event) { transfer.events.push(std::move(event)); }

// Called from the header, body and finish paths; head_sent lets the first call win, so the head
// precedes any piece. A status still 0 means no status line was parsed, and curl is asked instead.
void deliver_head(Transfer& transfer) {
  if (transfer.head_sent) return;
  transfer.head_sent = true;
  if (transfer.head.status == 0) {
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer.head.status = static_cast<std::uint16_t>(status);
  }
  deliver(transfer, {TransferEvent::Kind::Head, transfer.head, {}, {}});
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The wait for the sockets lasts until curl's next timer. With no timer
// pending the thread sleeps until a socket is ready or it is woken (a transfer
// started, cancelled or resumed, the engine stopping): an idle client costs
// no wake-ups.
int poll_timeout(CURLM* multi) {
  constexpr int forever = std::numeric_limits<int>::max();
  long timer_ms = -1;
  if (curl_multi_timeout(multi, &timer_ms) != CURLM_OK || timer_ms < 0 || timer_ms > forever) return forever;
  return static_cast<int>(timer_ms);
}

}  // namespace

void EventQueue::push(TransferEvent event) {
  std::unique_lock lock(mutex_);
  if (!gate_) {
    events_.push_back(std::move(event));
    return;
  }
  // A reader parks only when the queue is empty, so handing it this event directly keeps the
  // order. Clearing the gate and ticket claims the waiter, and the lock is dropped before the
  // waiter can run.
  std::shared_ptr<ReaderGate> gate = std::exchange(gate_, nullptr);
  const std::uint64_t ticket = std::exchange(ticket_, 0);
  lock.unlock();
  gate->complete(ticket, std::move(event));
}

std::uint64_t EventQueue::pop_or_wait(std::shared_ptr<ReaderGate> gate, Waiter waiter) {
  std::unique_lock lock(mutex_);
  if (events_.empty()) {
    // Parking happens under mutex_, so no push can slip between the empty check and the parking
    // and leave the reader asleep beside a queued event.
    ticket_ = gate->park(std::move(waiter));
    gate_ = std::move(gate);
    return ticket_;
  }
  TransferEvent event = std::move(events_.front());
  events_.pop_front();
  lock.unlock();
  waiter(std::move(event));
  return 0;
}

EventQueue::Waiter EventQueue::withdraw(std::uint64_t ticket) {
  std::shared_ptr<ReaderGate> gate;
  {
    std::lock_guard lock(mutex_);
    // push() and withdraw() compete for the ticket under the lock. Once either has cleared it, a
    // late withdraw gets nullptr, so the waiter is not completed twice.
    if (ticket == 0 || ticket != ticket_) return nullptr;
    gate = std::exchange(gate_, nullptr);
    ticket_ = 0;
  }
  return gate->withdraw(ticket);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // The full length is still returned, because curl takes any other count as a write error.
  if (transfer.head_sent) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim 1xx reply is followed by the final one.
    transfer.head = {};
    // In "HTTP/1.1 200 OK" the space is at 8, so the code is "200". A line without a readable
    // number leaves the status at 0.
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      unsigned status = 0;
      std::from_chars(code.data(), code.data() + code.size(), status);
      transfer.head.status = static_cast<std::uint16_t>(status);
    }
  } else if (trim(line).empty()) {
    // A blank line closes a header block. After a 103 nothing is sent, and the next status line
    // clears what was gathered; after a 200 the head goes out.
    if (transfer.head.status >= 200) deliver_head(transfer);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.head.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  deliver_head(transfer);
  // Taking none of the data makes curl end the transfer with a write error; finish() checks the
  // flag first and so reports Cancelled.
  if (transfer.cancelled.load()) return 0;
  if (transfer.queued.load() >= Transfer::max_queued_pieces) {
    // The reader is behind: pause until it takes a piece. The flag is set
    // before the count is read again, so a reader that empties the queue
    // meanwhile sees it and asks for the resume.
    transfer.paused.store(true);
    // curl keeps a refused piece and delivers it again after the resume, so it must not be queued
    // or counted here.
    if (transfer.queued.load() >= Transfer::max_queued_pieces) return CURL_WRITEFUNC_PAUSE;
    transfer.paused.store(false);
  }
  // Counted before delivery, since the reader may take the piece and subtract it at once.
  transfer.queued.fetch_add(1);
  deliver(transfer, {TransferEvent::Kind::Piece, {}, std::string(data, size * count), {}});
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl abort the transfer.
  return static_cast<Transfer*>(user)->cancelled.load() ? 1 : 0;
}

Engine::Engine() : multi_(curl_multi_init()) {
  if (!multi_) throw std::bad_alloc();
  // Started in the body, once the members that run() uses are built.
  thread_ = std::thread([this] { run(); });
}

Engine::~Engine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  // The thread uses the multi handle and the queues until it returns, so it must be joined before
  // they are destroyed.
  thread_.join();
}

void Engine::start(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    starting_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_.get());
}

void Engine::wake() { curl_multi_wakeup(multi_.get()); }

void Engine::resume(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    resuming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_.get());
}

void Engine::take_requests(std::vector<std::shared_ptr<Transfer>>& started,
                           std::vector<std::shared_ptr<Transfer>>& resumed, bool& stopping) {
  std::lock_guard lock(mutex_);
  // run() passes empty vectors, so the swap also clears the request lists and holds the lock only
  // briefly.
  started.swap(starting_);
  resumed.swap(resuming_);
  stopping = stopping_;
}

void Engine::finish(CURL* easy, CURLcode code) {
  auto found = active_.find(easy);
  if (found == active_.end()) return;
  // This reference keeps the easy handle alive until it has left the multi handle; erasing the
  // table's entry could otherwise free it too early.
  std::shared_ptr<Transfer> transfer = std::move(found->second);
  active_.erase(found);
  curl_multi_remove_handle(multi_.get(), easy);
  if (transfer->cancelled.load()) {
    deliver(*transfer, {TransferEvent::Kind::Failed, {}, {}, HttpError::Cancelled});
  } else if (code == CURLE_OK) {
    // A reply without a body may not have sent its head yet, and the reader expects that before
    // the end.
    deliver_head(*transfer);
    deliver(*transfer, {TransferEvent::Kind::End, {}, {}, {}});
  } else {
    deliver(*transfer, {TransferEvent::Kind::Failed, {}, {}, error_of(code)});
  }
}

void Engine::finish_all() {
  while (!active_.empty()) {
    CURL* easy = active_.begin()->first;
    active_.begin()->second->cancelled.store(true);
    finish(easy, CURLE_ABORTED_BY_CALLBACK);
  }
}

void Engine::run() {
  pthread_setname_np(pthread_self(), "http");
  std::vector<std::shared_ptr<Transfer>> started;
  std::vector<std::shared_ptr<Transfer>> resumed;
  bool stopping = false;
  for (;;) {
    started.clear();
    resumed.clear();
    take_requests(started, resumed, stopping);
    for (auto& transfer : started) {
      CURL* easy = transfer->easy.get();
      // Entered in the table first, so that finish() can find the transfer and report the failure
      // if curl refuses the handle.
      active_.emplace(easy, transfer);
      if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
        finish(easy, CURLE_FAILED_INIT);
      }
    }
    // Checked after the new transfers are entered, so one queued just before the stop also gets a
    // final event and its reader is not left waiting.
    if (stopping) {
      finish_all();
      return;
    }
    for (auto& transfer : resumed) {
      // The transfer may have finished since the reader asked, and then there is nothing to
      // resume.
      if (active_.contains(transfer->easy.get())) curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
    }
    // A cancelled transfer ends at once rather than at its next progress call.
    std::vector<CURL*> cancelled;
    for (auto& [easy, transfer] : active_) {
      if (transfer->cancelled.load()) cancelled.push_back(easy);
    }
    // Done in a second pass because finish() erases from active_, which would invalidate the
    // iterator of the loop above.
    for (CURL* easy : cancelled) finish(easy, CURLE_ABORTED_BY_CALLBACK);

    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      // The result is copied out of the message before finish() removes the handle, which
      // invalidates the message.
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    // A wake-up sent while the thread was busy makes this poll return at once, so a request queued
    // after take_requests() is not missed.
    curl_multi_poll(multi_.get(), nullptr, 0, poll_timeout(multi_.get()), nullptr);
  }
}

}  // namespace tv::net::detail
