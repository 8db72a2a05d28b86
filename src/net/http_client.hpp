#pragma once
// HTTP client over libcurl. Transfers run on one thread of the client's own
// (the "http" thread drives every transfer through a curl multi handle), so a
// long streamed body never holds a thread of the blocking pool; tasks await
// them. Connections are pooled and reused, proxies come from the environment
// as curl reads them (http_proxy, https_proxy, no_proxy), redirects are not
// followed. The client logs nothing: URLs and bodies may carry secrets.

#include "net/http_types.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tv::net {

namespace detail {
class Engine;
struct Transfer;
}  // namespace detail

// A reply whose head has arrived and whose body is read piece by piece.
// Dropping it before the end cancels the transfer.
class HttpStream {
 public:
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  ~HttpStream();

  const HttpHead& head() const { return head_; }
  std::uint16_t status() const { return head_.status; }

  // The next piece of the body as it arrived; none once the body is complete.
  // Cancelling the awaiting task cancels the transfer.
  boost::asio::awaitable<std::expected<std::optional<std::string>, HttpError>> next();
  // The rest of the body.
  boost::asio::awaitable<std::expected<std::string, HttpError>> read_all();
  // Stops the transfer; a waiting next() ends with Cancelled.
  void cancel();

 private:
  friend class HttpClient;
  HttpStream(std::shared_ptr<detail::Transfer> transfer, HttpHead head);

  std::shared_ptr<detail::Transfer> transfer_;
  HttpHead head_;
  bool finished_ = false;
};

// The rest of the body; once it passes `limit` the transfer stops with
// ReplyTooLarge, so a huge reply costs no more memory than the limit.
boost::asio::awaitable<std::expected<std::string, HttpError>> read_body_within(HttpStream& stream,
                                                                               std::size_t limit);

// Cheap to copy: copies share one connection pool and transfer thread, which
// stop when the last copy goes (unfinished transfers end with Cancelled).
class HttpClient {
 public:
  // A client with default settings: no user agent, no time limits.
  HttpClient();
  // Refuses a user agent that is not a valid header value.
  static std::expected<HttpClient, HttpError> create(HttpClientOptions options);

  // Sends the request and completes once the reply's head has arrived (or
  // the transfer failed). Cancelling the awaiting task cancels the transfer.
  boost::asio::awaitable<std::expected<HttpStream, HttpError>> open(HttpRequest request) const;
  // Sends the request and reads the whole reply, up to the request's or else
  // the options' max_reply_size (ReplyTooLarge beyond it).
  boost::asio::awaitable<std::expected<HttpResponse, HttpError>> send(HttpRequest request) const;

  const HttpClientOptions& options() const { return *options_; }

 private:
  explicit HttpClient(HttpClientOptions options);

  std::shared_ptr<const HttpClientOptions> options_;
  std::shared_ptr<detail::Engine> engine_;
};

}  // namespace tv::net
