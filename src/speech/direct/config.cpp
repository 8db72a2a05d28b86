#include "speech/direct/config.hpp"

#include "config/build_settings.hpp"
#include "util/env.hpp"

namespace tv::speech::direct {

DirectConfig default_direct_config(const char* env_key, net::HttpClient http,
                                   std::function<SpeechOverrides()> overrides) {
  DirectConfig config;
  config.request.endpoint = std::string(tv::config::speech_endpoint);
  if (env_key != nullptr && util::is_valid_utf8(env_key)) {
    config.request.key = env_key;
    config.request.key_from_env = true;
  } else {
    config.request.key = std::string(tv::config::speech_key);
  }
  config.request.client = "chromium";
  config.http = std::move(http);
  config.overrides = std::move(overrides);
  return config;
}

}  // namespace tv::speech::direct
