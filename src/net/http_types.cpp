#include "net/http_types.hpp"

#include <algorithm>

namespace tv::net {

std::string_view error_text(HttpError error) {
  switch (error) {
    case HttpError::InvalidRequest: return "invalid request";
    case HttpError::InsecureUrl: return "only https URLs are allowed";
    case HttpError::Connect: return "could not connect";
    case HttpError::Tls: return "TLS failure";
    case HttpError::Timeout: return "timed out";
    case HttpError::Transfer: return "the transfer failed";
    case HttpError::ReplyTooLarge: return "the reply is too large";
    case HttpError::Cancelled: return "cancelled";
  }
  return "unknown error";
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool same_header_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::string_view> HttpHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_header_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace tv::net
