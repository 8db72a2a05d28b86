#pragma once
// The analytics queue: events wait in telemetry_queue until the flush sends
// them. Runs on the caller's thread against the store's connection; callers
// go through the store's database call, which serialises the connection.
#include "runtime/clock.hpp"

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace tv::telemetry {

// Stores the event as compact JSON with the time of queuing; the error is
// SQLite's message.
std::expected<void, std::string> queue_telemetry(SQLite::Database& db, const nlohmann::json& event,
                                                 const runtime::Clock& clock);

}  // namespace tv::telemetry
