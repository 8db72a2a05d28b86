#include "speech/cloud/stream_url.hpp"

#include "config/build_settings.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace tv::speech::cloud {
namespace {

constexpr std::string_view stream_path = "/v1/speech/stream";

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_loopback(std::string_view host) {
  constexpr std::array<std::string_view, 3> loopback{"localhost", "127.0.0.1", "[::1]"};
  return std::ranges::find(loopback, host) != loopback.end();
}

// The port as the URL standard keeps it: the scheme's default is no port.
std::optional<std::string> explicit_port(const boost::urls::url_view& url, std::string_view scheme) {
  if (!url.has_port()) return std::nullopt;
  std::string port(url.port());
  if (port.empty()) return std::nullopt;
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) return std::nullopt;
  return port;
}

}  // namespace

std::optional<std::string> cloud_stream_url(std::string_view api_base, std::string_view builtin_host) {
  while (api_base.ends_with('/')) api_base.remove_suffix(1);
  auto parsed = boost::urls::parse_absolute_uri(api_base);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  if (url.has_userinfo() || url.has_query() || url.has_fragment()) return std::nullopt;
  if (!url.encoded_path().empty() && url.encoded_path() != "/") return std::nullopt;

  const std::string scheme = lower(url.scheme());
  const std::string host = lower(url.encoded_host());  // an IPv6 host keeps its brackets
  const bool loopback = is_loopback(host);
  std::string stream_scheme;
  if (scheme == "https") {
    stream_scheme = "wss";
  } else if (scheme == "http" && loopback) {
    stream_scheme = "ws";
  } else {
    return std::nullopt;
  }

  auto port = explicit_port(url, scheme);
  if (loopback) return stream_scheme + "://" + host + (port ? ":" + *port : "") + std::string(stream_path);
  if (!builtin_host.empty() && host == builtin_host && !port)
    return stream_scheme + "://" + host + std::string(stream_path);
  return std::nullopt;
}

std::string builtin_api_host() {
  auto parsed = boost::urls::parse_absolute_uri(config::api_base);
  if (!parsed || !parsed->has_authority()) return {};
  return lower(parsed->encoded_host());
}

}  // namespace tv::speech::cloud
