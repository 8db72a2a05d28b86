#include "speech/direct/overrides.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>

namespace tv::speech::direct {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool token_chars_ok(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == '-'; });
}

}  // namespace

std::string endpoint_host(std::string_view endpoint) {
  auto parsed = boost::urls::parse_absolute_uri(endpoint);
  if (!parsed) return {};
  return lower(parsed->encoded_host());
}

bool endpoint_override_ok(std::string_view endpoint, std::string_view fixed_host) {
  auto parsed = boost::urls::parse_absolute_uri(endpoint);
  if (!parsed) return false;
  const boost::urls::url_view& url = *parsed;
  if (lower(url.scheme()) != "https") return false;
  if (!url.encoded_user().empty() || url.has_password()) return false;
  // "https://host:443/" and "https://host:/" both name the default port.
  if (url.has_port() && !url.port().empty() && url.port_number() != 443) return false;
  if (url.has_query() || url.has_fragment()) return false;
  return !fixed_host.empty() && lower(url.encoded_host()) == lower(fixed_host);
}

bool key_override_ok(std::string_view key) { return key.size() >= 20 && key.size() <= 80 && token_chars_ok(key); }

bool client_override_ok(std::string_view client) {
  return !client.empty() && client.size() <= 40 && token_chars_ok(client);
}

void apply_overrides(RecognizerSettings& settings, const SpeechOverrides& overrides) {
  const std::string fixed_host = endpoint_host(settings.endpoint);
  if (overrides.endpoint && endpoint_override_ok(*overrides.endpoint, fixed_host)) {
    settings.endpoint = *overrides.endpoint;
  }
  if (!settings.key_from_env && overrides.key && key_override_ok(*overrides.key)) {
    settings.key = *overrides.key;
  }
  if (overrides.client && client_override_ok(*overrides.client)) {
    settings.client = *overrides.client;
  }
  if (overrides.requestTimeoutMs && *overrides.requestTimeoutMs >= 5000 && *overrides.requestTimeoutMs <= 60000) {
    settings.request_timeout = std::chrono::milliseconds(*overrides.requestTimeoutMs);
  }
  if (overrides.emptyRetries && *overrides.emptyRetries <= 3) {
    settings.empty_retries = *overrides.emptyRetries;
  }
  if (overrides.retryPauseMs && *overrides.retryPauseMs <= 5000) {
    settings.retry_pause = std::chrono::milliseconds(*overrides.retryPauseMs);
  }
}

}  // namespace tv::speech::direct
