#include "speech/cloud/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>


#include <optional>

namespace tv::speech::cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<ssl::stream<beast::tcp_stream>>;

struct Target {
  bool tls = false;
  std::string host;  // without brackets, for resolving and SNI
  std::string host_header;
  std::string port;
  std::string path;  // path and query
};

std::expected<Target, WsConnectError> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) {
    return std::unexpected(WsConnectError{WsConnectError::Kind::invalid_request, "invalid URL"});
  }
  Target t;
  const std::string scheme(parsed->scheme());
  if (scheme == "wss") {
    t.tls = true;
  } else if (scheme != "ws") {
    return std::unexpected(WsConnectError{WsConnectError::Kind::failed, "unsupported URL scheme: " + scheme});
  }
  t.host = parsed->host_type() == boost::urls::host_type::ipv6 ? std::string(parsed->host_address())
                                                               : std::string(parsed->encoded_host());
  const bool explicit_port = parsed->has_port() && !parsed->port().empty();
  t.port = explicit_port ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) t.path += "?" + std::string(parsed->encoded_query());
  return t;
}

std::string describe(const boost::system::error_code& ec) { return ec.message(); }

}  // namespace

bool header_value_ok(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

struct WsConnection::Impl {
  explicit Impl(asio::any_io_executor ex) : executor(std::move(ex)), resolver(executor) {}

  asio::any_io_executor executor;
  tcp::resolver resolver;
  std::optional<ssl::context> tls_context;
  std::unique_ptr<PlainStream> plain;  // at most one of the two is set
  std::unique_ptr<TlsStream> tls;
  beast::flat_buffer buffer;
  bool aborted = false;

  template <class F>
  auto with_stream(F&& f) {
    if (plain) return f(*plain);
    return f(*tls);
  }

  beast::tcp_stream* lowest() {
    if (plain) return &plain->next_layer();
    if (tls) return &tls->next_layer().next_layer();
    return nullptr;
  }
};

namespace {

template <class Stream>
void prepare(Stream& ws, const WsRequest& request) {
  ws.set_option(
      websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& req) {
    req.erase(http::field::user_agent);
    for (const auto& [name, value] : headers) req.insert(name, value);
  }));
  ws.read_message_max(1 << 20);
}

template <class Stream>
asio::awaitable<std::expected<void, WsConnectError>> handshake(Stream& ws, const Target& target) {
  websocket::response_type response;
  auto [ec] = co_await ws.async_handshake(response, target.host_header, target.path, use_tuple);
  if (!ec) co_return std::expected<void, WsConnectError>{};
  if (ec == websocket::error::upgrade_declined && response.result_int() == 401) {
    co_return std::unexpected(WsConnectError{WsConnectError::Kind::unauthorized, describe(ec)});
  }
  std::string message = describe(ec);
  if (ec == websocket::error::upgrade_declined) {
    message += ": HTTP " + std::to_string(response.result_int());
  }
  co_return std::unexpected(WsConnectError{WsConnectError::Kind::failed, message});
}

}  // namespace

WsConnection::WsConnection(asio::any_io_executor executor) : impl_(std::make_unique<Impl>(std::move(executor))) {}
WsConnection::~WsConnection() = default;

asio::awaitable<std::expected<void, WsConnectError>> WsConnection::connect(WsRequest request) {
  for (const auto& header : request.headers) {
    if (!header_value_ok(header.second)) {
      co_return std::unexpected(WsConnectError{WsConnectError::Kind::invalid_request, "invalid header value"});
    }
  }
  const std::expected<Target, WsConnectError> target = parse_target(request.url);
  if (!target) co_return std::unexpected(target.error());

  // abort() closes what exists; each step checks it, since a resolve or a
  // step between two operations would not notice the closed socket.
  auto fail = [this](const boost::system::error_code& ec) -> std::expected<void, WsConnectError> {
    return std::unexpected(
        WsConnectError{WsConnectError::Kind::failed, impl_->aborted ? "connection abandoned" : describe(ec)});
  };
  if (impl_->aborted) co_return fail({});
  auto resolved = co_await impl_->resolver.async_resolve(target->host, target->port, use_tuple);
  const boost::system::error_code resolve_ec = std::get<0>(resolved);
  if (resolve_ec || impl_->aborted) co_return fail(resolve_ec);
  const tcp::resolver::results_type endpoints = std::get<1>(resolved);

  if (!target->tls) {
    impl_->plain = std::make_unique<PlainStream>(impl_->executor);
    PlainStream& ws = *impl_->plain;
    auto connected = co_await ws.next_layer().async_connect(endpoints, use_tuple);
    if (std::get<0>(connected) || impl_->aborted) co_return fail(std::get<0>(connected));
    prepare(ws, request);
    co_return co_await handshake(ws, *target);
  }
  impl_->tls_context.emplace(ssl::context::tls_client);
  impl_->tls_context->set_default_verify_paths();
  impl_->tls_context->set_verify_mode(ssl::verify_peer);
  impl_->tls = std::make_unique<TlsStream>(impl_->executor, *impl_->tls_context);
  TlsStream& ws = *impl_->tls;
  auto& tls = ws.next_layer();
  // SNI, and the certificate must name the host we asked for.
  if (SSL_set_tlsext_host_name(tls.native_handle(), target->host.c_str()) != 1) {
    co_return std::unexpected(WsConnectError{WsConnectError::Kind::failed, "cannot set SNI"});
  }
  tls.set_verify_callback(ssl::host_name_verification(target->host));
  auto connected = co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_tuple);
  if (std::get<0>(connected) || impl_->aborted) co_return fail(std::get<0>(connected));
  auto shaken = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
  if (std::get<0>(shaken) || impl_->aborted) co_return fail(std::get<0>(shaken));
  prepare(ws, request);
  co_return co_await handshake(ws, *target);
}

namespace {

template <class Stream>
asio::awaitable<boost::system::error_code> write_message(Stream& ws, std::string_view data, bool binary) {
  ws.binary(binary);
  auto written = co_await ws.async_write(asio::buffer(data.data(), data.size()), use_tuple);
  co_return std::get<0>(written);
}

template <class Stream>
asio::awaitable<std::expected<WsFrame, boost::system::error_code>> read_message(Stream& ws,
                                                                                beast::flat_buffer& buffer) {
  buffer.clear();
  auto read = co_await ws.async_read(buffer, use_tuple);
  if (std::get<0>(read)) co_return std::unexpected(std::get<0>(read));
  WsFrame frame{ws.got_binary(), beast::buffers_to_string(buffer.data())};
  buffer.clear();
  co_return frame;
}

// A Close frame without a status code. Through the WebSocket layer, which
// coordinates it with its own writes (a Pong, the answer to the peer's Close)
// and a read under way; it then waits for the peer's Close, which the caller
// bounds.
template <class Stream>
asio::awaitable<void> send_close(Stream& ws) {
  co_await ws.async_close(websocket::close_reason{}, use_tuple);
}

// Completes `bound` after it starts, closing the socket first: the race
// below then ends even when the write ignores a cancellation request.
asio::awaitable<void> abort_after(WsConnection& connection, asio::steady_timer& timer) {
  co_await timer.async_wait(use_tuple);
  connection.abort();
}

}  // namespace

asio::awaitable<boost::system::error_code> WsConnection::send_text(std::string_view text) {
  if (impl_->plain) co_return co_await write_message(*impl_->plain, text, false);
  co_return co_await write_message(*impl_->tls, text, false);
}

asio::awaitable<boost::system::error_code> WsConnection::send_binary(std::string_view bytes) {
  if (impl_->plain) co_return co_await write_message(*impl_->plain, bytes, true);
  co_return co_await write_message(*impl_->tls, bytes, true);
}

asio::awaitable<std::expected<WsFrame, boost::system::error_code>> WsConnection::read() {
  if (impl_->plain) co_return co_await read_message(*impl_->plain, impl_->buffer);
  co_return co_await read_message(*impl_->tls, impl_->buffer);
}

asio::awaitable<void> WsConnection::close(std::chrono::milliseconds bound) {
  asio::steady_timer timer(impl_->executor, bound);
  if (impl_->plain) {
    co_await (send_close(*impl_->plain) || abort_after(*this, timer));
  } else if (impl_->tls) {
    co_await (send_close(*impl_->tls) || abort_after(*this, timer));
  }
  abort();
}

void WsConnection::abort() {
  impl_->aborted = true;
  impl_->resolver.cancel();
  beast::tcp_stream* stream = impl_->lowest();
  if (stream == nullptr) return;
  beast::error_code ignored;
  stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream->socket().close(ignored);
}

}  // namespace tv::speech::cloud
