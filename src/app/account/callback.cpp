#include "app/account/callback.hpp"

#include "util/env.hpp"
#include "util/unicode.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace tv::app::account {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return util::replace_invalid_utf8(bytes);
}

}  // namespace

std::optional<std::string> normalised_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  return std::string(url.buffer());
}

std::optional<std::string> query_param(boost::urls::url_view url, std::string_view name) {
  if (!url.has_query()) return std::nullopt;
  std::string_view query = url.encoded_query();
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (piece.empty()) continue;
    auto equals = piece.find('=');
    std::string_view raw_name = piece.substr(0, equals);
    std::string_view raw_value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    if (form_decode(raw_name) == name) return form_decode(raw_value);
  }
  return std::nullopt;
}

std::optional<std::string> device_name() {
  auto value = util::env_utf8("COMPUTERNAME");
  if (!value) value = util::env_utf8("HOSTNAME");
  if (!value || value->empty()) return std::nullopt;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < value->size(); ++end) {
    bool starts_character = (static_cast<unsigned char>((*value)[end]) & 0xC0) != 0x80;
    if (starts_character && ++characters > 100) break;
  }
  return value->substr(0, end);
}

}  // namespace tv::app::account
