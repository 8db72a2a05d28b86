#pragma once
// What a running speech engine reports to its consumer, and the names and
// error kinds that travel with it. The JSON forms reach the pages unchanged.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tv::speech {

enum class SpeechErrorKind : std::uint8_t {
  network,
  audio_capture,
  service_not_allowed,
  mic_permission_missing,
  rate_limited,
  other,
};

// "network", "audio-capture", ...: the dictation error code of the kind.
std::string speech_error_code(SpeechErrorKind kind);

enum class EngineName : std::uint8_t { google_direct, google_cloud };

std::string_view engine_name_text(EngineName name);

// Why the streaming recogniser was not used or did not deliver.
enum class CloudFailure : std::uint8_t {
  unauthorized,
  disabled,
  language_unsupported,
  busy,
  bad_request,
  too_long,
  upstream,
  connect,
  interrupted,
};

std::string_view cloud_failure_text(CloudFailure failure);

// A message to a running engine; only the first one counts.
enum class EngineControl : std::uint8_t { stop, cancel };

namespace event {
struct AudioStart {
  friend bool operator==(const AudioStart&, const AudioStart&) = default;
};
struct Partial {
  std::string text;  // empty: withdraw the shown preview
  friend bool operator==(const Partial&, const Partial&) = default;
};
struct Final {
  std::string text;
  std::optional<float> confidence;
  friend bool operator==(const Final&, const Final&) = default;
};
struct Error {
  SpeechErrorKind code;
  friend bool operator==(const Error&, const Error&) = default;
};
struct Speaking {
  friend bool operator==(const Speaking&, const Speaking&) = default;
};
struct Level {
  float value;
  friend bool operator==(const Level&, const Level&) = default;
};
struct Engine {
  EngineName engine;
  std::optional<CloudFailure> fallback;
  friend bool operator==(const Engine&, const Engine&) = default;
};
struct End {
  friend bool operator==(const End&, const End&) = default;
};
}  // namespace event

using SessionEvent = std::variant<event::AudioStart, event::Partial, event::Final, event::Error, event::Speaking,
                                  event::Level, event::Engine, event::End>;

// {"type":"audioStart"}, {"type":"final","text":…,"confidence":…}, …; a
// number that is not finite is written as null.
nlohmann::ordered_json session_event_json(const SessionEvent& event);

}  // namespace tv::speech
