#pragma once
// A WebSocket client connection (ws or wss) for the streaming recogniser.
// Boost.Beast stays inside websocket.cpp: it is slow to compile.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::speech::cloud {

struct WsRequest {
  std::string url;
  // Sent after the handshake's own headers, in this order.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct WsConnectError {
  enum class Kind {
    invalid_request,  // the URL or a header value cannot form a request
    unauthorized,     // the upgrade was answered with 401
    failed,           // anything else: resolve, TCP, TLS, another status, a bad answer
  };
  Kind kind = Kind::failed;
  std::string message;
};

struct WsFrame {
  bool binary = false;
  std::string data;
};

// A header value may hold any byte but the controls below 0x20 (tab
// excepted) and 0x7F.
bool header_value_ok(std::string_view value);

// Not thread-safe: every call comes from one task (or tasks on one strand).
class WsConnection {
 public:
  explicit WsConnection(boost::asio::any_io_executor executor);
  ~WsConnection();

  // Resolves, connects (TLS with SNI and host-name verification for wss) and
  // performs the opening handshake. Call once. Fails when abort() comes first
  // or while it runs.
  boost::asio::awaitable<std::expected<void, WsConnectError>> connect(WsRequest request);

  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  boost::asio::awaitable<boost::system::error_code> send_text(std::string_view text);
  boost::asio::awaitable<boost::system::error_code> send_binary(std::string_view bytes);

  // The next text or binary data frame; Pings are answered and control
  // frames skipped on the way. An error when the peer closed (a Close frame
  // or the end of the connection) or the read failed. One read at a time; it
  // may run while a send runs.
  boost::asio::awaitable<std::expected<WsFrame, boost::system::error_code>> read();

  // Writes a Close frame without a status code and flushes it; the peer's
  // answer is awaited for at most `bound` in all. Then closes the socket.
  boost::asio::awaitable<void> close(std::chrono::milliseconds bound);

  // Closes the socket at once (also one still connecting); operations under
  // way end with an error. Idempotent.
  void abort();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::speech::cloud
