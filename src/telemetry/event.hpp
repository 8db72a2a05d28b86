#pragma once
// Analytics events: {"id","name","props","ts"}. Objects are nlohmann::json,
// whose members are kept in byte order of their keys, the order the service
// expects.
#include "runtime/clock.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace tv::telemetry {

// A new event named name; ts is the wall clock (before 1970 counts as 1970).
nlohmann::json build_event(std::string_view name, nlohmann::json props, std::int64_t now_ms);

// "dictation.error" with props {"code": code}.
nlohmann::json error_event(std::string_view code, const runtime::Clock& clock);

}  // namespace tv::telemetry
