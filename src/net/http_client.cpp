/*
 * Turns a request into a transfer on the engine's thread and lets a coroutine read the reply.
 * open() checks the request, sets up a curl handle, starts it and waits for the head; the returned
 * stream yields the body through next() until an empty optional marks the end. send() does both
 * and collects the body within a limit. Waits go through async_next_event, which brings events
 * back to the caller's executor. The reader controls the transfer's life: abandoning a wait or
 * dropping an unfinished stream cancels it.
 */
#include "net/http_client.hpp"

#include "net/curl_engine.hpp"
#include "net/reader_gate.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>

namespace tv::net {
namespace {

using detail::Transfer;
using detail::TransferEvent;

void global_init() {
  static std::once_flag once;
  // curl's global setup is process-wide; call_once also makes a second client built at the same
  // moment wait until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Rejects control characters, space, DEL, non-ASCII bytes and the colon, so a name cannot end
    // early or begin another header line.
    if (byte <= 0x20 || byte >= 0x7F || c == ':') return false;
  }
  return true;
}

// A part of the URL as curl reads it (the scheme in lower case), or none
// when curl cannot parse the URL or it has no such part.
std::optional<std::string> url_part(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // Without a flag to guess the scheme, curl refuses a URL such as "example.org/a", which
  // prepare() then reports as InvalidRequest.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* value = nullptr;
  if (curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<std::string> url_scheme(const std::string& url) { return url_part(url, CURLUPART_SCHEME); }

// Plain http on an https-only client: only to a loopback name, and only when
// the client allows it.
bool allows_plain_http(const std::string& url, const HttpClientOptions& options) {
  if (!options.https_only) return true;
  if (!options.loopback_http) return false;
  auto host = url_part(url, CURLUPART_HOST);
  return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
}

void set_low_speed_limit(CURL* easy, const LowSpeedLimit& limit) {
  // The limit needs both a speed and a duration; with either at zero curl's default, no limit,
  // stays.
  if (limit.bytes_per_second == 0 || limit.duration.count() <= 0) return;
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limit.bytes_per_second));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limit.duration.count()));
}

long milliseconds(std::chrono::milliseconds duration) {
  // A negative duration becomes 0, which curl reads as no limit for the whole transfer and as its
  // own default for connecting.
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

// Sets up the curl handle of a transfer; fails without sending anything.
std::expected<void, HttpError> prepare(Transfer& transfer, HttpRequest& request, const HttpClientOptions& options) {
  auto scheme = url_scheme(request.url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::unexpected(HttpError::InvalidRequest);
  const bool plain_http_allowed = allows_plain_http(request.url, options);
  if (*scheme != "https" && !plain_http_allowed) return std::unexpected(HttpError::InsecureUrl);

  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) throw std::bad_alloc();
    list = grown;
  };
  for (const auto& header : request.headers) {
    if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value)) {
      // The list has no owner until the transfer takes it below, so this return has to free it.
      curl_slist_free_all(list);
      return std::unexpected(HttpError::InvalidRequest);
    }
    // "Name;" is curl's way to send a header with an empty value.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // No "Expect: 100-continue" round trip before large bodies, and no
  // form content type that the caller did not ask for.
  append("Expect:");
  bool has_type = std::ranges::any_of(request.headers,
                                      [](const Header& h) { return same_header_name(h.name, "content-type"); });
  if (!has_type) append("Content-Type:");
  transfer.header_list.reset(list);

  transfer.easy.reset(curl_easy_init());
  if (!transfer.easy) throw std::bad_alloc();
  CURL* easy = transfer.easy.get();
  transfer.request_body = std::move(request.body);

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, plain_http_allowed ? "http,https" : "https");
  // A redirect is returned to the caller as an ordinary reply; its target would not have passed
  // the URL checks above.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // curl must not use signals for its timeouts, since transfers run on one thread of a
  // multithreaded process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Otherwise a proxy's reply to CONNECT would reach on_header and could be delivered as the head
  // of the real reply.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_list.get());
  if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connect_timeout));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout.value_or(options.timeout)));
  set_low_speed_limit(easy, options.low_speed);

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Setting the body turns the handle into a POST, so other methods are named again afterwards: a
  // PUT, or a GET with a body, would otherwise go out as POST. A DELETE without a body also comes
  // here and sends a length of 0.
  if (!transfer.request_body.empty() || (request.method != "GET" && request.method != "HEAD")) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.request_body.size()));
    // curl keeps this pointer without copying the bytes, which is why the body was moved into the
    // transfer first. The explicit size lets it contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.request_body.data());
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, detail::on_header);
  // The callbacks get a plain pointer, so the transfer must stay at this address while curl runs
  // it; the engine's table holds a reference for that time.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, detail::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // curl skips the progress callback by default, and on_progress is one of the places where a
  // cancelled transfer is stopped.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, detail::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  return {};
}

void cancel_transfer(const std::shared_ptr<Transfer>& transfer) {
  // The exchange lets only the first cancel wake the engine. A null transfer, as a moved-from
  // stream has, is ignored.
  if (!transfer || transfer->cancelled.exchange(true)) return;
  if (auto engine = transfer->engine.lock()) engine->wake();
}

// Waits for the transfer's next event. Cancelling the wait cancels the
// transfer and completes the wait with a Cancelled failure.
template <class Token>
auto async_next_event(std::shared_ptr<Transfer> transfer, Token&& token) {
  return boost::asio::async_initiate<Token, void(TransferEvent)>(
      [](auto handler, std::shared_ptr<Transfer> transfer) {
        // The slot and executor are taken from the handler before it is moved into the waiter.
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        // The work guard keeps the reader's context from running out of work while the event is
        // still to come from another thread.
        auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        auto gate = detail::ReaderGate::of(boost::asio::query(work.get_executor(), boost::asio::execution::context));
        detail::EventQueue::Waiter waiter = [handler = std::move(handler),
                                             work = std::move(work)](TransferEvent event) mutable {
          auto executor = work.get_executor();
          // Posted rather than called: the waiter may run on the transfer thread, or inside this
          // initiation when an event was already queued, and the handler must resume on its own
          // executor.
          boost::asio::post(executor, [handler = std::move(handler), event = std::move(event)]() mutable {
            std::move(handler)(std::move(event));
          });
        };
        std::uint64_t ticket = transfer->events.pop_or_wait(std::move(gate), std::move(waiter));
        // Ticket 0 means the waiter has already been completed, so there is no wait left to
        // cancel.
        if (ticket != 0 && slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<Transfer>(transfer), ticket](boost::asio::cancellation_type) {
            auto transfer = weak.lock();
            if (!transfer) return;
            // withdraw() settles the race with an arriving event. If the event came first, nothing
            // is returned, the transfer goes on and the reader gets that event.
            if (auto waiting = transfer->events.withdraw(ticket)) {
              cancel_transfer(transfer);
              waiting({TransferEvent::Kind::Failed, {}, {}, HttpError::Cancelled});
            }
          });
        }
      },
      token, std::move(transfer));
}

// Cancels the transfer unless released: covers every way out of open(),
// including the awaiting task being cancelled or destroyed.
struct CancelUnlessReleased {
  std::shared_ptr<Transfer> transfer;
  ~CancelUnlessReleased() { cancel_transfer(transfer); }
};

}  // namespace

// The whole body; once it passes `limit` the transfer stops with
// ReplyTooLarge, so a huge reply costs no more memory than the limit.
boost::asio::awaitable<std::expected<std::string, HttpError>> read_body_within(HttpStream& stream,
                                                                               std::size_t limit) {
  std::string body;
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) co_return std::unexpected(piece.error());
    if (!*piece) co_return body;
    // body.size() never exceeds the limit, so the subtraction cannot wrap, whereas adding the
    // sizes could. With a limit of 10 and 8 bytes held, a piece of 2 fits and one of 3 stops the
    // transfer.
    if ((*piece)->size() > limit - body.size()) {
      stream.cancel();
      co_return std::unexpected(HttpError::ReplyTooLarge);
    }
    body += **piece;
  }
}

HttpStream::HttpStream(std::shared_ptr<detail::Transfer> transfer, HttpHead head)
    : transfer_(std::move(transfer)), head_(std::move(head)) {}

// The source is left with a null transfer, so its destructor cancels nothing and its next()
// reports the end.
HttpStream::HttpStream(HttpStream&& other) noexcept
    : transfer_(std::move(other.transfer_)), head_(std::move(other.head_)), finished_(other.finished_) {}

HttpStream& HttpStream::operator=(HttpStream&& other) noexcept {
  if (this != &other) {
    // The stream being replaced may still be running; without this its transfer would go on with
    // no reader.
    cancel();
    transfer_ = std::move(other.transfer_);
    head_ = std::move(other.head_);
    finished_ = other.finished_;
  }
  return *this;
}

HttpStream::~HttpStream() { cancel(); }

void HttpStream::cancel() {
  if (!finished_) cancel_transfer(transfer_);
}

boost::asio::awaitable<std::expected<std::optional<std::string>, HttpError>> HttpStream::next() {
  // No event follows the end or a failure, so waiting again would never finish; an empty optional
  // is returned instead.
  if (finished_ || !transfer_) co_return std::optional<std::string>();
  // Armed before the wait, so a coroutine destroyed while suspended still cancels the transfer; it
  // is released once an event has arrived.
  CancelUnlessReleased guard{transfer_};
  std::shared_ptr<Transfer> reading = transfer_;
  TransferEvent event = co_await async_next_event(std::move(reading), boost::asio::use_awaitable);
  guard.transfer.reset();
  switch (event.kind) {
    case TransferEvent::Kind::Piece:
      transfer_->queued.fetch_sub(1);
      // The counterpart of the pause in on_body: here the count drops before the flag is read,
      // there the flag is set before the count is read again. At least one side therefore sees the
      // other's change, and a paused transfer is not forgotten. The exchange asks for one resume
      // per pause.
      if (transfer_->paused.exchange(false)) {
        if (auto engine = transfer_->engine.lock()) engine->resume(transfer_);
      }
      co_return std::optional<std::string>(std::move(event.data));
    case TransferEvent::Kind::Failed: finished_ = true; co_return std::unexpected(event.error);
    case TransferEvent::Kind::Head:
    case TransferEvent::Kind::End: break;
  }
  finished_ = true;
  co_return std::optional<std::string>();
}

// Collects without a size limit, unlike read_body_within(). On a failure the part already read is
// dropped and only the error is returned.
boost::asio::awaitable<std::expected<std::string, HttpError>> HttpStream::read_all() {
  std::string body;
  for (;;) {
    auto piece = co_await next();
    if (!piece) co_return std::unexpected(piece.error());
    if (!*piece) co_return body;
    body += **piece;
  }
}

HttpClient::HttpClient() : HttpClient(HttpClientOptions{}) {}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::make_shared<const HttpClientOptions>(std::move(options))) {
  // Must come before the engine, whose constructor already calls into curl.
  global_init();
  engine_ = std::make_shared<detail::Engine>();
}

std::expected<HttpClient, HttpError> HttpClient::create(HttpClientOptions options) {
  // The user agent becomes a header line of the client's requests, so it is checked once here
  // rather than in prepare().
  if (!is_valid_header_value(options.user_agent)) return std::unexpected(HttpError::InvalidRequest);
  return HttpClient(std::move(options));
}

boost::asio::awaitable<std::expected<HttpStream, HttpError>> HttpClient::open(HttpRequest request) const {
  auto transfer = std::make_shared<Transfer>();
  if (auto prepared = prepare(*transfer, request, *options_); !prepared) {
    co_return std::unexpected(prepared.error());
  }
  // Set before the start so that a cancel can find the engine to wake. The reference is weak, so a
  // transfer does not keep the engine alive.
  transfer->engine = engine_;
  // Events that arrive before the wait below begins are kept in the transfer's queue.
  engine_->start(transfer);
  CancelUnlessReleased guard{transfer};
  std::shared_ptr<Transfer> reading = transfer;
  TransferEvent event = co_await async_next_event(std::move(reading), boost::asio::use_awaitable);
  guard.transfer.reset();
  if (event.kind == TransferEvent::Kind::Failed) co_return std::unexpected(event.error);
  // From here the stream is responsible for the transfer and cancels it if dropped before the end.
  co_return HttpStream(std::move(transfer), std::move(event.head));
}

boost::asio::awaitable<std::expected<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) const {
  // Read before the request is moved into open(); a limit set on the request overrides the
  // client's.
  const std::size_t limit = request.max_reply_size.value_or(options_->max_reply_size);
  auto stream = co_await open(std::move(request));
  if (!stream) co_return std::unexpected(stream.error());
  auto body = co_await read_body_within(*stream, limit);
  if (!body) co_return std::unexpected(body.error());
  co_return HttpResponse{stream->head(), std::move(*body)};
}

}  // namespace tv::net
