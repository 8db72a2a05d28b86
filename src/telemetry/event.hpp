#pragma once
// Analytics events: {"id","name","props","ts"}. Objects are nlohmann::json,
// whose members are kept in byte order of their keys, the order the service
// expects.
#include "runtime/clock.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::telemetry {

// A new event named name; ts is the wall clock (before 1970 counts as 1970).
nlohmann::json build_event(std::string_view name, nlohmann::json props, std::int64_t now_ms);

// "transcription": what one finished dictation tells the service.
struct TranscriptionProps {
  std::string_view mode;  // "FREE" (basic shortcut) or "AI" (through the panel)
  std::uint64_t words = 0;
  std::uint64_t speech_ms = 0;
  std::string_view engine;                   // the recogniser's stored name
  std::optional<std::string_view> fallback;  // the cloud failure the one-shot recogniser stood in for
};
nlohmann::json transcription_event(const TranscriptionProps& props, const runtime::Clock& clock);

// "dictation.error" with props {"code": code}.
nlohmann::json error_event(std::string_view code, const runtime::Clock& clock);

}  // namespace tv::telemetry
