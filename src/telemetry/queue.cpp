/*
 * Keeps the analytics events in a table used as a first-in, first-out queue ordered by id. Loading
 * neither removes nor marks rows, so the sender must delete a batch once it is dealt with, or the
 * next load returns the same rows. The coroutines wrap their SQL in a closure and hand it to the
 * database call, while queue_telemetry and clear_telemetry_queue work directly on the connection
 * they are given.
 */
#include "telemetry/queue.hpp"

#include "db/columns.hpp"
#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace tv::telemetry {
namespace {

// Throws SQLite's exception on failure.
void insert_event(SQLite::Database& db, const nlohmann::json& event, const runtime::Clock& clock) {
  SQLite::Statement insert(db, "INSERT INTO telemetry_queue (payload, created_at) VALUES (?1, ?2)");
  insert.bind(1, event.dump());
  // The time of queuing, read separately from the event's own ts; a clock before 1970 is stored as
  // 1970.
  insert.bind(2, util::iso_timestamp_from_ms(std::max<std::int64_t>(clock.now_ms(), 0)));
  insert.exec();
}

runtime::Task<std::expected<void, db::DbError>> queue_event(db::Db db, std::shared_ptr<const runtime::Clock> clock,
                                                            nlohmann::json event) {
  // The closure owns the event and a share of the clock, so it needs nothing from the caller when
  // it runs.
  auto insert = [event = std::move(event),
                 clock](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    insert_event(connection, event, *clock);
    return {};
  };
  co_return co_await db.call(std::move(insert));
}

}  // namespace

std::expected<void, std::string> queue_telemetry(SQLite::Database& db, const nlohmann::json& event,
                                                 const runtime::Clock& clock) {
  // Catches more than SQLite's errors: dump() throws on a string that is not valid UTF-8, and that
  // too comes back as text.
  try {
    insert_event(db, event, clock);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

runtime::Task<std::expected<void, db::DbError>> queue_transcription_event(
    db::Db db, std::shared_ptr<const runtime::Clock> clock, TranscriptionProps props) {
  // The views in `props` point at the caller's texts: the event is built
  // before the first suspension.
  auto event = transcription_event(props, *clock);
  co_return co_await queue_event(std::move(db), std::move(clock), std::move(event));
}

runtime::Task<std::expected<void, db::DbError>> queue_error_event(db::Db db,
                                                                  std::shared_ptr<const runtime::Clock> clock,
                                                                  std::string code) {
  // The code arrives as an owned string, so unlike the transcription props it does not depend on
  // the caller's text.
  auto event = error_event(code, *clock);
  co_return co_await queue_event(std::move(db), std::move(clock), std::move(event));
}

runtime::Task<std::expected<std::vector<QueuedEvent>, db::DbError>> load_telemetry_batch(db::Db db) {
  auto load = [](SQLite::Database& connection) -> std::expected<std::vector<QueuedEvent>, db::DbError> {
    SQLite::Statement query(connection, "SELECT id, payload FROM telemetry_queue ORDER BY id LIMIT ?1");
    query.bind(1, static_cast<std::int64_t>(telemetry_batch_size));
    std::vector<QueuedEvent> rows;
    while (query.executeStep()) {
      // Parsing with exceptions off marks bad text as discarded instead of throwing, so one
      // damaged row cannot fail the whole batch.
      rows.push_back({.id = db::column_int64(query, 0),
                      .payload = json::Json::parse(db::column_text(query, 1), nullptr, false)});
      // A discarded value is swapped for a plain null. The row keeps its id, so it can still be
      // deleted and does not stay at the head of the queue.
      if (rows.back().payload.is_discarded()) rows.back().payload = nullptr;
    }
    return rows;
  };
  co_return co_await db.call(std::move(load));
}

runtime::Task<std::expected<void, db::DbError>> delete_telemetry_rows(db::Db db, std::vector<std::int64_t> ids) {
  auto remove = [ids = std::move(ids)](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    // Rolled back when a statement throws.
    SQLite::Transaction transaction(connection);
    SQLite::Statement remove_one(connection, "DELETE FROM telemetry_queue WHERE id = ?1");
    for (const std::int64_t id : ids) {
      remove_one.bind(1, id);
      remove_one.exec();
      // The one prepared statement serves all the ids. SQLite refuses a new binding on a statement
      // that has run and not been reset, so without this the second id would fail.
      remove_one.reset();
    }
    transaction.commit();
    return {};
  };
  co_return co_await db.call(std::move(remove));
}

void clear_telemetry_queue(SQLite::Database& connection) { connection.exec("DELETE FROM telemetry_queue"); }

}  // namespace tv::telemetry
