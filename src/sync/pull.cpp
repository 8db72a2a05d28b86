#include "sync/pull.hpp"

#include "db/columns.hpp"
#include "history/ai_results.hpp"
#include "json/members.hpp"
#include "sync/cloud_history.hpp"
#include "sync/kv_row.hpp"
#include "sync/step.hpp"
#include "sync/transcription.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace tv::sync {
namespace {

constexpr const char* cursor_key = "sync.cursor";

void apply_delete(SQLite::Database& connection, const std::string& id) {
  SQLite::Statement queue(connection, "DELETE FROM sync_queue WHERE entity = 'history' AND entity_id = ?1");
  queue.bind(1, id);
  queue.exec();
  SQLite::Statement row(connection, "DELETE FROM history WHERE id = ?1");
  row.bind(1, id);
  row.exec();
}

bool has_queued_change(SQLite::Database& connection, const std::string& id) {
  SQLite::Statement count(connection,
                          "SELECT count(*) FROM sync_queue WHERE entity = 'history' AND entity_id = ?1");
  count.bind(1, id);
  count.executeStep();
  return db::column_int64(count, 0) > 0;
}

// What the history table refuses anyway, checked before anything is written.
bool storable(const ReceivedTranscription& record) {
  return record.created_at && record.updated_at && (record.mode == "FREE" || record.mode == "AI");
}

void bind_optional_int(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind(index);
  }
}

void apply_upsert(SQLite::Database& connection, const ReceivedTranscription& record) {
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
  row.bind(1, record.id);
  db::bind_optional(row, 2, record.created_at);
  db::bind_optional(row, 3, record.updated_at);
  row.bind(4, record.mode);
  row.bind(5, record.original_text);
  db::bind_optional(row, 6, record.processed_text);
  db::bind_optional(row, 7, record.operation);
  row.bind(8, record.processing_status);
  db::bind_optional(row, 9, record.ai_model);
  row.bind(10, record.stt_engine);
  row.bind(11, record.word_count);
  bind_optional_int(row, 12, record.audio_duration_ms);
  row.bind(13, record.language);
  row.exec();

  static const std::vector<history::AiResultRow> none;
  history::replace_ai_results(connection, record.id, record.ai_results ? *record.ai_results : none);
}

void apply_change(SQLite::Database& connection, const json::Json& change, IdSet& received) {
  if (!change.is_object()) return;
  const auto op = json::text_member(change, "op");
  if (!op) return;
  if (*op == "delete") {
    if (auto id = json::text_member(change, "id")) apply_delete(connection, *id);
    return;
  }
  if (*op != "upsert") return;
  const auto* transcription = json::find_member(change, "transcription");
  if (transcription == nullptr) return;
  auto record = read_transcription(*transcription);
  if (!record) return;
  received.insert(record->id);
  if (!storable(*record) || has_queued_change(connection, record->id)) return;
  apply_upsert(connection, *record);
}

bool is_constraint_error(const SQLite::Exception& error) {
  return (error.getExtendedErrorCode() & 0xFF) == SQLITE_CONSTRAINT;
}

}  // namespace

std::optional<std::string> load_cursor(SQLite::Database& connection) { return read_kv(connection, cursor_key); }

void save_cursor(SQLite::Database& connection, const std::optional<std::string>& cursor) {
  write_kv(connection, cursor_key, cursor);
}

void apply_remote_changes(SQLite::Database& connection, const std::vector<json::Json>& changes, IdSet& received) {
  for (const auto& change : changes) {
    connection.exec("SAVEPOINT remote_change");
    try {
      apply_change(connection, change, received);
    } catch (const SQLite::Exception& error) {
      if (!is_constraint_error(error)) throw;
      connection.exec("ROLLBACK TO remote_change");
    }
    connection.exec("RELEASE remote_change");
  }
}

void requeue_unreceived(SQLite::Database& connection, const IdSet& received, const IdSet& spared,
                        const std::string& due_iso) {
  std::vector<std::string> unlisted;
  SQLite::Statement candidates(connection,
                               "SELECT h.id FROM history h WHERE h.sync_status = 'synced' AND NOT EXISTS "
                               "(SELECT 1 FROM sync_queue q WHERE q.entity = 'history' AND q.entity_id = h.id)");
  while (candidates.executeStep()) {
    std::string id = candidates.getColumn(0).getString();
    if (!received.contains(id) && !spared.contains(id)) unlisted.push_back(std::move(id));
  }
  queue_upserts(connection, unlisted, due_iso);
}

runtime::Task<std::expected<void, SyncError>> pull_changes(PullInputs inputs) {
  const SyncEpoch epoch = inputs.epoch;
  auto load = [](SQLite::Database& c) -> std::expected<std::optional<std::string>, db::DbError> {
    return load_cursor(c);
  };
  auto loaded = co_await inputs.db.call(std::move(load));
  if (!loaded) co_return std::unexpected(from_db_error(loaded.error()));
  std::optional<std::string> cursor = std::move(*loaded);
  bool full = !cursor;
  IdSet received;
  int pages = 0;
  int resets = 0;
  int page_size = changes_page_size;

  for (;;) {
    if (pages == inputs.limits.max_pages) co_return std::unexpected(SyncError::failed("too many pages"));
    auto fetched = co_await inputs.api.fetch_changes(cursor, page_size);
    if (!fetched && fetched.error() == SyncError::reply_too_large() && page_size > 1) {
      // Long records make a page of the usual count pass the reply limit;
      // the rest of this pull asks for fewer.
      page_size /= 2;
      ++pages;
      continue;
    }
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    ++pages;
    ChangesResponse page = std::move(*fetched);

    if (page.reset_required) {
      if (resets == inputs.limits.max_resets) co_return std::unexpected(SyncError::failed("too many resets"));
      ++resets;
      cursor.reset();
      full = true;
      received.clear();
      auto forget = [](SQLite::Database& c) { save_cursor(c, std::nullopt); };
      auto forgotten = co_await epoch_step(inputs.db, epoch, std::move(forget));
      if (!forgotten) co_return std::unexpected(std::move(forgotten.error()));
      continue;
    }
    if (page.has_more && !page.cursor) co_return std::unexpected(SyncError::failed("no cursor to continue"));

    // The page's ids count only once it commits.
    auto apply = [&page](SQLite::Database& c) {
      IdSet page_ids;
      apply_remote_changes(c, page.changes, page_ids);
      return page_ids;
    };
    auto applied = co_await epoch_step(inputs.db, epoch, std::move(apply));
    if (!applied) co_return std::unexpected(std::move(applied.error()));
    received.merge(*applied);

    cursor = page.cursor;
    auto store = [&cursor](SQLite::Database& c) { save_cursor(c, cursor); };
    auto stored = co_await epoch_step(inputs.db, epoch, std::move(store));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (!page.has_more) break;
  }

  if (full) {
    auto requeue = [&received, &inputs](SQLite::Database& c) {
      requeue_unreceived(c, received, inputs.spared, inputs.due_iso);
    };
    auto requeued = co_await epoch_step(inputs.db, epoch, std::move(requeue));
    if (!requeued) co_return std::unexpected(std::move(requeued.error()));
  }
  co_return std::expected<void, SyncError>{};
}

}  // namespace tv::sync
