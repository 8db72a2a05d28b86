#include "speech/session_event.hpp"

#include "json/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::speech {
namespace {

TEST(SessionEventJson, EveryVariantInItsMemberOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<SessionEvent, std::string_view> cases[] = {
      {event::AudioStart{}, R"({"type":"audioStart"})"},
      {event::Partial{"сайн"}, R"({"type":"partial","text":"сайн"})"},
      {event::Partial{""}, R"({"type":"partial","text":""})"},
      {event::Final{"a \"b\"", std::nullopt}, R"({"type":"final","text":"a \"b\"","confidence":null})"},
      {event::Final{"x", 0.5f}, R"({"type":"final","text":"x","confidence":0.5})"},
      {event::Final{"x", nan}, R"({"type":"final","text":"x","confidence":null})"},
      {event::Error{SpeechErrorKind::mic_permission_missing}, R"({"type":"error","code":"mic-permission-missing"})"},
      {event::Speaking{}, R"({"type":"speaking"})"},
      {event::Level{0.25f}, R"({"type":"level","value":0.25})"},
      {event::Level{0.05f}, R"({"type":"level","value":0.05})"},  // the float's shortest form
      {event::Level{nan}, R"({"type":"level","value":null})"},
      {event::Level{-inf}, R"({"type":"level","value":null})"},
      {event::Engine{EngineName::google_cloud, std::nullopt},
       R"({"type":"engine","engine":"google-cloud","fallback":null})"},
      {event::Engine{EngineName::google_direct, CloudFailure::connect},
       R"({"type":"engine","engine":"google-direct","fallback":"connect"})"},
      {event::End{}, R"({"type":"end"})"},
  };
  for (const auto& [event, text] : cases) EXPECT_EQ(json::write(session_event_json(event)), text);
}

TEST(SessionEventJson, CodeTexts) {
  const std::pair<SpeechErrorKind, std::string_view> kinds[] = {
      {SpeechErrorKind::network, "network"},
      {SpeechErrorKind::audio_capture, "audio-capture"},
      {SpeechErrorKind::service_not_allowed, "service-not-allowed"},
      {SpeechErrorKind::mic_permission_missing, "mic-permission-missing"},
      {SpeechErrorKind::rate_limited, "rate-limited"},
      {SpeechErrorKind::other, "other"},
  };
  for (const auto& [kind, text] : kinds) EXPECT_EQ(speech_error_code(kind), text);
  const std::pair<CloudFailure, std::string_view> failures[] = {
      {CloudFailure::unauthorized, "unauthorized"},
      {CloudFailure::disabled, "disabled"},
      {CloudFailure::language_unsupported, "language-unsupported"},
      {CloudFailure::busy, "busy"},
      {CloudFailure::bad_request, "bad-request"},
      {CloudFailure::too_long, "too-long"},
      {CloudFailure::upstream, "upstream"},
      {CloudFailure::connect, "connect"},
      {CloudFailure::interrupted, "interrupted"},
  };
  for (const auto& [failure, text] : failures) EXPECT_EQ(cloud_failure_text(failure), text);
  EXPECT_EQ(engine_name_text(EngineName::google_direct), "google-direct");
  EXPECT_EQ(engine_name_text(EngineName::google_cloud), "google-cloud");
}

}  // namespace
}  // namespace tv::speech
