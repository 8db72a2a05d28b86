/*
 * Changes and deletes saved dictations, each as one job handed to the database with its row change
 * and queue entry in the same transaction. The row's sync_status steers both paths: "local_only"
 * rows stay out of the queue, others get an upsert or a delete queued. Rows with deleted_at set
 * count as gone, so both report false for them.
 */
#include "history/edit.hpp"

#include "db/columns.hpp"
#include "db/transaction.hpp"
#include "history/sync_queue.hpp"
#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace tv::history {
namespace {

using BoolResult = std::expected<bool, db::DbError>;

// A clock before 1970 is written as the epoch itself, so no negative time reaches the formatter.
std::string now_text(std::int64_t now_ms) { return util::iso_timestamp_from_ms(std::max<std::int64_t>(now_ms, 0)); }

}  // namespace

runtime::Task<BoolResult> update_history(db::Db db, std::string id, std::optional<std::string> processed_text,
                                         std::int64_t now_ms) {
  auto job = [id = std::move(id), text = std::move(processed_text),
              now = now_text(now_ms)](SQLite::Database& connection) -> BoolResult {
    return db::in_transaction(connection, [&]() -> BoolResult {
      // A "correction" that reads as the dictated text corrects nothing: it
      // would only show the same text twice, once as the original.
      SQLite::Statement update(connection,
                               "UPDATE history SET processed_text = CASE WHEN ?2 = original_text THEN NULL "
                               "ELSE ?2 END, updated_at = ?3, sync_status = CASE "
                               "sync_status WHEN 'local_only' THEN 'local_only' ELSE 'pending' END "
                               "WHERE id = ?1 AND deleted_at IS NULL");
      update.bind(1, id);
      // An absent text is bound as NULL. NULL = original_text is not true in SQL, so the CASE
      // takes its ELSE branch and stores NULL, which removes an earlier correction.
      db::bind_optional(update, 2, text);
      update.bind(3, now);
      // SQLite counts the rows matched, so saving the same text again is still a change; 0 means
      // that the id is unknown or the row deleted.
      const bool changed = update.exec() > 0;

      // The UPDATE has just settled the status, so reading it back tells whether the row belongs
      // in the queue: "synced" has become "pending", while "local_only" stayed.
      SQLite::Statement status(connection, "SELECT sync_status FROM history WHERE id = ?1");
      status.bind(1, id);
      const bool pending = status.executeStep() && db::column_text(status, 0) == "pending";
      status.reset();

      if (changed && pending) enqueue_history_sync(connection, id, SyncOp::Upsert, now);
      return changed;
    });
  };
  co_return co_await db.call(std::move(job));
}

runtime::Task<BoolResult> delete_history(db::Db db, std::string id, std::int64_t now_ms) {
  auto job = [id = std::move(id), now = now_text(now_ms)](SQLite::Database& connection) -> BoolResult {
    connection.exec("BEGIN DEFERRED");
    SQLite::Statement select(connection, "SELECT sync_status FROM history WHERE id = ?1 AND deleted_at IS NULL");
    select.bind(1, id);
    if (!select.executeStep()) {
      select.reset();
      connection.exec("ROLLBACK");
      return false;
    }
    const std::string status = db::column_text(select, 0);
    // The status is copied out before the reset, which ends the read; a select left open would
    // keep its read transaction alive past the COMMIT.
    select.reset();
    // Db::call rolls back the transaction when a statement below throws.
    db::exec_for_id(connection,
                    "DELETE FROM sync_queue WHERE entity = 'history' AND entity_id = ?1 AND op = 'upsert'", id);
    if (status == "local_only") {
      db::exec_for_id(connection, "DELETE FROM history WHERE id = ?1", id);
    } else {
      // The row itself stays so that its deletion can still be sent, but its texts are wiped at
      // once. As the row is not removed, its AI results need a delete of their own. The queued
      // upsert is already gone by now, leaving the delete as the change to send.
      SQLite::Statement tombstone(connection,
                                  "UPDATE history SET deleted_at = ?2, updated_at = ?2, original_text = '', "
                                  "processed_text = NULL WHERE id = ?1");
      tombstone.bind(1, id);
      tombstone.bind(2, now);
      tombstone.exec();
      db::exec_for_id(connection, "DELETE FROM ai_results WHERE history_id = ?1", id);
      enqueue_history_sync(connection, id, SyncOp::Delete, now);
    }
    connection.exec("COMMIT");
    return true;
  };
  co_return co_await db.call(std::move(job));
}

}  // namespace tv::history
