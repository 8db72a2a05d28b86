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

#include <openssl/rand.h>

#include <array>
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
    return std::unexpected(
        WsConnectError{WsConnectError::Kind::failed, "unsupported URL scheme: " + scheme});
  }
  t.host = parsed->host_type() == boost::urls::host_type::ipv6
               ? std::string(parsed->host_address())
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
  explicit Impl(asio::any_io_executor ex) : executor(std::move(ex)) {}

  asio::any_io_executor executor;
  std::optional<ssl::context> tls_context;
  std::unique_ptr<PlainStream> plain;  // exactly one of the two is set
  std::unique_ptr<TlsStream> tls;
  beast::flat_buffer buffer;

  template <class F>
  auto with_stream(F&& f) {
    if (plain) return f(*plain);
    return f(*tls);
  }

  beast::tcp_stream& tcp() {
    if (plain) return plain->next_layer();
    return tls->next_layer().next_layer();
  }
};

namespace {

template <class Stream>
void prepare(Stream& ws, const WsRequest& request) {
  ws.set_option(websocket::stream_base::timeout{
      websocket::stream_base::none(), websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator([headers = request.headers](
                                                      websocket::request_type& req) {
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

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::~WsConnection() = default;

asio::awaitable<std::expected<std::unique_ptr<WsConnection>, WsConnectError>>
WsConnection::connect(asio::any_io_executor executor, WsRequest request) {
  using Result = std::expected<std::unique_ptr<WsConnection>, WsConnectError>;
  for (const auto& [name, value] : request.headers) {
    if (!header_value_ok(value)) {
      co_return std::unexpected(
          WsConnectError{WsConnectError::Kind::invalid_request, "invalid header value"});
    }
  }
  auto target = parse_target(request.url);
  if (!target) co_return std::unexpected(target.error());

  auto impl = std::make_unique<Impl>(executor);
  tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] =
      co_await resolver.async_resolve(target->host, target->port, use_tuple);
  if (resolve_ec) {
    co_return std::unexpected(WsConnectError{WsConnectError::Kind::failed, describe(resolve_ec)});
  }

  auto fail = [](const boost::system::error_code& ec) -> Result {
    return std::unexpected(WsConnectError{WsConnectError::Kind::failed, describe(ec)});
  };

  if (!target->tls) {
    auto ws = std::make_unique<PlainStream>(executor);
    auto [ec, endpoint] = co_await ws->next_layer().async_connect(endpoints, use_tuple);
    if (ec) co_return fail(ec);
    prepare(*ws, request);
    auto shaken = co_await handshake(*ws, *target);
    if (!shaken) co_return std::unexpected(shaken.error());
    impl->plain = std::move(ws);
  } else {
    impl->tls_context.emplace(ssl::context::tls_client);
    impl->tls_context->set_default_verify_paths();
    impl->tls_context->set_verify_mode(ssl::verify_peer);
    auto ws = std::make_unique<TlsStream>(executor, *impl->tls_context);
    auto& tls = ws->next_layer();
    // SNI, and the certificate must name the host we asked for.
    if (SSL_set_tlsext_host_name(tls.native_handle(), target->host.c_str()) != 1) {
      co_return std::unexpected(WsConnectError{WsConnectError::Kind::failed, "cannot set SNI"});
    }
    tls.set_verify_callback(ssl::host_name_verification(target->host));
    auto [ec, endpoint] = co_await beast::get_lowest_layer(*ws).async_connect(endpoints, use_tuple);
    if (ec) co_return fail(ec);
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
    if (tls_ec) co_return fail(tls_ec);
    prepare(*ws, request);
    auto shaken = co_await handshake(*ws, *target);
    if (!shaken) co_return std::unexpected(shaken.error());
    impl->tls = std::move(ws);
  }
  co_return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
}

asio::awaitable<boost::system::error_code> WsConnection::send_text(std::string_view text) {
  co_return co_await impl_->with_stream([&](auto& ws) -> asio::awaitable<boost::system::error_code> {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text.data(), text.size()), use_tuple);
    co_return ec;
  });
}

asio::awaitable<boost::system::error_code> WsConnection::send_binary(std::string_view bytes) {
  co_return co_await impl_->with_stream([&](auto& ws) -> asio::awaitable<boost::system::error_code> {
    ws.binary(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(bytes.data(), bytes.size()), use_tuple);
    co_return ec;
  });
}

asio::awaitable<std::expected<WsFrame, boost::system::error_code>> WsConnection::read() {
  co_return co_await impl_->with_stream(
      [&](auto& ws) -> asio::awaitable<std::expected<WsFrame, boost::system::error_code>> {
        impl_->buffer.clear();
        auto [ec, n] = co_await ws.async_read(impl_->buffer, use_tuple);
        if (ec) co_return std::unexpected(ec);
        WsFrame frame{ws.got_binary(), beast::buffers_to_string(impl_->buffer.data())};
        impl_->buffer.clear();
        co_return frame;
      });
}

asio::awaitable<void> WsConnection::close(std::chrono::milliseconds bound) {
  // A client frame is masked: FIN + Close opcode, mask bit with no payload,
  // then the four mask bytes.
  std::array<unsigned char, 6> frame{0x88, 0x80, 0, 0, 0, 0};
  RAND_bytes(frame.data() + 2, 4);
  asio::steady_timer timer(impl_->executor, bound);
  auto write = [&]() -> asio::awaitable<void> {
    if (impl_->plain) {
      co_await asio::async_write(impl_->plain->next_layer(), asio::buffer(frame), use_tuple);
    } else {
      co_await asio::async_write(impl_->tls->next_layer(), asio::buffer(frame), use_tuple);
    }
  };
  co_await (write() || timer.async_wait(use_tuple));
  abort();
}

void WsConnection::abort() {
  beast::error_code ignored;
  auto& socket = impl_->tcp().socket();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace tv::speech::cloud
