#pragma once
// Requests, replies and errors of the HTTP client.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::net {

enum class HttpError {
  InvalidRequest,  // a URL that cannot be parsed, a refused header value
  InsecureUrl,     // a plain-http URL on an https-only client
  Connect,         // DNS, proxy or TCP connection failure
  Tls,             // TLS handshake or certificate failure
  Timeout,         // the connect or whole-request time limit passed
  Transfer,        // the connection failed while sending or reading
  ReplyTooLarge,   // a whole-body reply passed the client's limit
  Cancelled,       // the caller stopped waiting, or the client shut down
};

std::string_view error_text(HttpError error);

struct Header {
  std::string name;
  std::string value;
};

// A header value may not carry control bytes other than the tab: they would
// end the header line early.
bool is_valid_header_value(std::string_view value);
// Header names compare without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<Header> headers{};
  std::string body{};
  // Overrides the client's whole-request limit for this request (0 = none).
  std::optional<std::chrono::milliseconds> timeout{};
  // Overrides the client's max_reply_size for this request's send().
  std::optional<std::size_t> max_reply_size{};

  HttpRequest& header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
  }
  // Sets a JSON body with "Content-Type: application/json".
  HttpRequest& json_body(std::string text) {
    body = std::move(text);
    return header("Content-Type", "application/json");
  }
};

// The status line and header block of the final reply (interim 1xx replies
// are skipped).
struct HttpHead {
  std::uint16_t status = 0;
  std::vector<Header> headers{};

  // The first header of this name (case-insensitive), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  HttpHead head;
  std::string body;

  std::uint16_t status() const { return head.status; }
  std::optional<std::string_view> header(std::string_view name) const { return head.header(name); }
};

// A transfer that moves fewer than `bytes_per_second` for `duration` (whole
// seconds) ends with Timeout; a zero member turns it off.
struct LowSpeedLimit {
  std::uint32_t bytes_per_second = 0;
  std::chrono::seconds duration{0};
};

struct HttpClientOptions {
  std::string user_agent{};                      // empty: none is sent
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::chrono::milliseconds timeout{0};          // whole request; 0: none
  // send() stops a reply whose body passes this; streamed bodies read
  // through open() have no limit here.
  std::size_t max_reply_size = 4 << 20;
  bool https_only = false;  // refuse every URL that is not https
  // With https_only: plain http may still reach "localhost", "127.0.0.1" and
  // "[::1]" (the local development service).
  bool loopback_http = false;
  LowSpeedLimit low_speed{};
};

}  // namespace tv::net
