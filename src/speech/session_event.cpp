#include "speech/session_event.hpp"

#include "json/write.hpp"
#include "util/overloaded.hpp"

#include <cmath>

namespace tv::speech {
namespace {

nlohmann::ordered_json finite_or_null(std::optional<float> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return json::f32(*value);
}

}  // namespace

std::string speech_error_code(SpeechErrorKind kind) {
  switch (kind) {
    case SpeechErrorKind::network: return "network";
    case SpeechErrorKind::audio_capture: return "audio-capture";
    case SpeechErrorKind::service_not_allowed: return "service-not-allowed";
    case SpeechErrorKind::mic_permission_missing: return "mic-permission-missing";
    case SpeechErrorKind::rate_limited: return "rate-limited";
    case SpeechErrorKind::other: return "other";
  }
  return "other";
}

std::string_view engine_name_text(EngineName name) {
  return name == EngineName::google_cloud ? "google-cloud" : "google-direct";
}

std::string_view cloud_failure_text(CloudFailure failure) {
  switch (failure) {
    case CloudFailure::unauthorized: return "unauthorized";
    case CloudFailure::disabled: return "disabled";
    case CloudFailure::language_unsupported: return "language-unsupported";
    case CloudFailure::busy: return "busy";
    case CloudFailure::bad_request: return "bad-request";
    case CloudFailure::too_long: return "too-long";
    case CloudFailure::upstream: return "upstream";
    case CloudFailure::connect: return "connect";
    case CloudFailure::interrupted: return "interrupted";
  }
  return "upstream";
}

nlohmann::ordered_json session_event_json(const SessionEvent& event) {
  using J = nlohmann::ordered_json;
  return std::visit(
      util::Overloaded{
          [](const event::AudioStart&) {
            return J{{"type", "audioStart"}};
          },
          [](const event::Partial& e) {
            return J{{"type", "partial"}, {"text", e.text}};
          },
          [](const event::Final& e) {
            return J{{"type", "final"}, {"text", e.text}, {"confidence", finite_or_null(e.confidence)}};
          },
          [](const event::Error& e) {
            return J{{"type", "error"}, {"code", speech_error_code(e.code)}};
          },
          [](const event::Speaking&) {
            return J{{"type", "speaking"}};
          },
          [](const event::Level& e) {
            return J{{"type", "level"}, {"value", finite_or_null(e.value)}};
          },
          [](const event::Engine& e) {
            J fallback = nullptr;
            if (e.fallback) fallback = cloud_failure_text(*e.fallback);
            return J{{"type", "engine"}, {"engine", engine_name_text(e.engine)}, {"fallback", fallback}};
          },
          [](const event::End&) {
            return J{{"type", "end"}};
          },
      },
      event);
}

}  // namespace tv::speech
