/*
 * Records a pending history change as a single INSERT that turns into an update when the same
 * change is already queued.
 */
#include "history/sync_queue.hpp"

#include <SQLiteCpp/Statement.h>

#include <string>

namespace tv::history {

std::string_view sync_op_text(SyncOp op) { return op == SyncOp::Delete ? "delete" : "upsert"; }

void enqueue_history_sync(SQLite::Database& connection, std::string_view entity_id, SyncOp op,
                          std::string_view now_iso) {
  // The conflict target needs a unique index on exactly these three columns. An upsert and a
  // delete of one row differ in op, so they stay two entries.
  SQLite::Statement insert(connection,
                           "INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at) "
                           "VALUES ('history', ?1, ?2, 0, ?3) ON CONFLICT(entity, entity_id, op) DO UPDATE SET "
                           "attempts = 0, next_attempt_at = excluded.next_attempt_at, last_error = NULL");
  insert.bind(1, std::string(entity_id));
  insert.bind(2, std::string(sync_op_text(op)));
  insert.bind(3, std::string(now_iso));
  insert.exec();
}

}  // namespace tv::history
