#pragma once
// The one-shot recogniser's configuration and the shared speech state the
// commands receive.

#include "net/http_client.hpp"
#include "runtime/channel.hpp"
#include "speech/direct/overrides.hpp"
#include "speech/session_event.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tv::speech::direct {

struct DirectConfig {
  RecognizerSettings request{};
  std::chrono::milliseconds no_audio_timeout{3000};
  net::HttpClient http{};
  // The recogniser settings of the service's remote configuration, read each
  // time a recogniser is built.
  std::function<SpeechOverrides()> overrides{};
};

// The configuration a build starts with: the built-in endpoint, and the key
// from TAVIREN_SPEECH_KEY when it is set and valid UTF-8, else the built-in
// one. `env_key` is the variable's value (null when unset).
DirectConfig default_direct_config(const char* env_key, net::HttpClient http,
                                   std::function<SpeechOverrides()> overrides);

struct RunningTest {
  uint64_t id = 0;
  runtime::UnboundedSender<EngineControl> control;
};

struct SpeechState {
  std::shared_ptr<const DirectConfig> direct;
  std::mutex test_mutex;
  std::optional<RunningTest> test_slot;  // guarded by test_mutex
  std::atomic<uint64_t> next_test_id{0};
};

}  // namespace tv::speech::direct
