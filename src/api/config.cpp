#include "api/config.hpp"

#include "config/build_settings.hpp"
#include "log/log.hpp"
#include "util/env.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace tv::api {
namespace {

const log::Target logger{"taviren_voice_lib::api"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The variable's value when set and valid UTF-8, else the default.
std::string base_from(const EnvLookup& env, const char* name, std::string_view fallback, bool& from_env) {
  auto value = env(name);
  from_env = value && util::is_valid_utf8(*value);
  return trim_trailing_slashes(from_env ? *value : std::string(fallback));
}

}  // namespace

std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool is_acceptable_api_base(std::string_view base) {
  auto url = boost::urls::parse_uri(base);
  // What cannot be parsed reaches nobody: every request fails as unreachable.
  if (!url) return true;
  if (lower(url->scheme()) != "http") return true;
  std::string host = lower(url->encoded_host());
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

ApiConfigResolution resolve_api_config(const EnvLookup& env, std::string_view default_api_base,
                                       std::string_view default_web_base) {
  ApiConfigResolution out;
  bool api_from_env = false;
  bool web_from_env = false;
  out.config.api_base = base_from(env, "TAVIREN_API_URL", default_api_base, api_from_env);
  out.config.web_base = base_from(env, "TAVIREN_WEB_URL", default_web_base, web_from_env);
  out.config.version = std::string(config::version);
  if (!is_acceptable_api_base(out.config.api_base)) {
    out.refused_insecure_api_base = api_from_env ? "TAVIREN_API_URL" : "the built-in API base";
    out.config.api_base.clear();
  }
  return out;
}

ApiConfig api_config() {
  auto resolved = resolve_api_config(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      config::api_base, config::web_base);
  if (resolved.refused_insecure_api_base) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
      logger.warn("a plain-http API base is only used for the loopback hosts; no request will be sent",
                  log::kv("source", *resolved.refused_insecure_api_base));
    }
  }
  return std::move(resolved.config);
}

}  // namespace tv::api
