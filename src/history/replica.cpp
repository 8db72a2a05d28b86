/*
 * Holds the statements that bring the local history in line with the service: storing received
 * rows, moving rows between sync states, settling or delaying queued changes, and wiping. The
 * functions share no state but the connection, and several run more than one statement without
 * opening a transaction, so they rely on the caller's to keep history and queue in step.
 */
#include "history/replica.hpp"

#include "db/columns.hpp"
#include "history/sync_queue.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::history {

void store_received_row(SQLite::Database& connection, const ReceivedRow& received) {
  // On a conflict the received row wins when its updated_at is equal or later; an older one, or
  // one without updated_at, leaves the stored row as it is. A winning row also clears deleted_at,
  // which brings a tombstone back to life. created_at and stt_engine keep their stored values.
  SQLite::Statement row(
      connection,
      "INSERT INTO history (id, created_at, updated_at, mode, original_text, processed_text, operation, "
      "processing_status, ai_model, stt_engine, word_count, audio_duration_ms, language, sync_status) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'synced') "
      "ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, mode = excluded.mode, "
      "original_text = excluded.original_text, processed_text = excluded.processed_text, "
      "operation = excluded.operation, processing_status = excluded.processing_status, "
      "ai_model = excluded.ai_model, word_count = excluded.word_count, "
      "audio_duration_ms = excluded.audio_duration_ms, language = excluded.language, "
      "sync_status = 'synced', deleted_at = NULL WHERE excluded.updated_at >= history.updated_at");
  row.bind(1, received.id);
  db::bind_optional(row, 2, received.created_at);
  db::bind_optional(row, 3, received.updated_at);
  row.bind(4, received.mode);
  row.bind(5, received.original_text);
  db::bind_optional(row, 6, received.processed_text);
  db::bind_optional(row, 7, received.operation);
  row.bind(8, received.processing_status);
  db::bind_optional(row, 9, received.ai_model);
  row.bind(10, received.stt_engine);
  row.bind(11, received.word_count);
  db::bind_optional(row, 12, received.audio_duration_ms);
  row.bind(13, received.language);
  row.exec();

  // Without a received list the stored results are cleared, the same as for an empty list. The
  // static vector lets both branches be passed by reference, without a copy.
  static const std::vector<AiResultRow> none;
  replace_ai_results(connection, received.id, received.ai_results ? *received.ai_results : none);
}

void delete_row_and_changes(SQLite::Database& connection, std::string_view id) {
  // No filter on op here: queued upserts and deletes both go, since neither would have a row left
  // to describe.
  db::exec_for_id(connection, "DELETE FROM sync_queue WHERE entity = 'history' AND entity_id = ?1", id);
  db::exec_for_id(connection, "DELETE FROM history WHERE id = ?1", id);
}

void set_sync_status(SQLite::Database& connection, std::string_view id, std::string_view status) {
  SQLite::Statement update(connection, "UPDATE history SET sync_status = ?2 WHERE id = ?1");
  update.bind(1, std::string(id));
  update.bind(2, std::string(status));
  update.exec();
}

// The ids should name stored rows: for an unknown one the UPDATE matches nothing, yet the upsert
// is still queued.
void queue_upserts(SQLite::Database& connection, const std::vector<std::string>& ids, std::string_view due_iso) {
  SQLite::Statement pending(connection, "UPDATE history SET sync_status = 'pending' WHERE id = ?1");
  for (const auto& id : ids) {
    pending.bind(1, id);
    pending.exec();
    pending.reset();
    enqueue_history_sync(connection, id, SyncOp::Upsert, due_iso);
  }
}

void remove_queued_change(SQLite::Database& connection, std::int64_t queue_id) {
  SQLite::Statement remove(connection, "DELETE FROM sync_queue WHERE id = ?1");
  remove.bind(1, queue_id);
  remove.exec();
}

// `attempts` is stored as given, not added to the old count, so the caller passes the new total.
void back_off_queued_change(SQLite::Database& connection, std::int64_t queue_id, std::int64_t attempts,
                            std::string_view next_attempt_at, std::string_view last_error) {
  SQLite::Statement update(
      connection, "UPDATE sync_queue SET attempts = ?2, next_attempt_at = ?3, last_error = ?4 WHERE id = ?1");
  update.bind(1, queue_id);
  update.bind(2, attempts);
  update.bind(3, std::string(next_attempt_at));
  update.bind(4, std::string(last_error));
  update.exec();
}

void purge_deleted_row(SQLite::Database& connection, std::string_view id) {
  // The deleted_at condition spares a row that has become live again since its deletion was
  // queued, as store_received_row can make it.
  db::exec_for_id(connection, "DELETE FROM history WHERE id = ?1 AND deleted_at IS NOT NULL", id);
}

// Tombstones must go before the status update. With the queue emptied, nothing would be left to
// send their deletion, and they would linger as hidden local rows.
void make_every_row_local(SQLite::Database& connection) {
  connection.exec("DELETE FROM sync_queue");
  connection.exec("DELETE FROM history WHERE deleted_at IS NOT NULL");
  connection.exec("UPDATE history SET sync_status = 'local_only'");
}

void clear_history(SQLite::Database& connection) {
  connection.exec("DELETE FROM history");
  connection.exec("DELETE FROM sync_queue");
}

}  // namespace tv::history
