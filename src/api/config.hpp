#pragma once
// Where the service is: the API base and the web base, replaceable through
// TAVIREN_API_URL and TAVIREN_WEB_URL.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::api {

// The platform this build reports to the service (sign-in, synced dictations).
inline constexpr std::string_view platform_name = "linux";

struct ApiConfig {
  std::string api_base;  // never ends in "/"
  std::string web_base;  // never ends in "/"
  std::string version;
};

// The environment as raw bytes: the variable's value, or none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct ApiConfigResolution {
  ApiConfig config;
  // Set when the API base was plain http to a host other than the loopback
  // ones and was therefore replaced by the empty base: names its source.
  std::optional<std::string> refused_insecure_api_base;
};

ApiConfigResolution resolve_api_config(const EnvLookup& env, std::string_view default_api_base,
                                       std::string_view default_web_base);

// Reads the environment each time; falls back to the built-in bases. An
// insecure API base is refused with one WARN per process naming its source.
ApiConfig api_config();

// `base` without any trailing "/".
std::string trim_trailing_slashes(std::string base);

// True for https bases and for plain http to "localhost", "127.0.0.1" or
// "[::1]"; bearer tokens must never cross the network unencrypted.
bool is_acceptable_api_base(std::string_view base);

}  // namespace tv::api
