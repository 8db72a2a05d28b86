#pragma once
// The analytics queue: events wait in telemetry_queue until the flush sends
// them.
#include "db/db.hpp"
#include "json/read.hpp"
#include "runtime/clock.hpp"
#include "telemetry/event.hpp"

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tv::telemetry {

// Stores the event as compact JSON with the time of queuing; the error is
// SQLite's message. Runs on the caller's thread against the store's
// connection: callers go through the store's database call.
std::expected<void, std::string> queue_telemetry(SQLite::Database& db, const nlohmann::json& event,
                                                 const runtime::Clock& clock);

// Builds and queues a "transcription" event through the database call.
runtime::Task<std::expected<void, db::DbError>> queue_transcription_event(
    db::Db db, std::shared_ptr<const runtime::Clock> clock, TranscriptionProps props);

// Builds and queues a "dictation.error" event for the code; whether errors are
// counted at all is the caller's decision.
runtime::Task<std::expected<void, db::DbError>> queue_error_event(db::Db db,
                                                                  std::shared_ptr<const runtime::Clock> clock,
                                                                  std::string code);

struct QueuedEvent {
  std::int64_t id = 0;
  // Parsed in the stored member order, which is the order it is sent in.
  json::Json payload;  // null when the stored text is not JSON: it is sent and deleted all the same
};

inline constexpr std::size_t telemetry_batch_size = 100;

// The oldest queued events, at most 100, in id order; any SQLite failure
// fails the whole read.
runtime::Task<std::expected<std::vector<QueuedEvent>, db::DbError>> load_telemetry_batch(db::Db db);

// Deletes the rows in one transaction: all or none. An id already gone is no
// error; an empty list commits.
runtime::Task<std::expected<void, db::DbError>> delete_telemetry_rows(db::Db db, std::vector<std::int64_t> ids);

// Every queued event (another account's), on the connection the caller holds
// inside its transaction. Throws SQLite::Exception when the statement fails.
void clear_telemetry_queue(SQLite::Database& connection);

}  // namespace tv::telemetry
