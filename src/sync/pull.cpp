#include "sync/pull.hpp"

#include "db/columns.hpp"
#include "history/replica.hpp"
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

void apply_change(SQLite::Database& connection, const json::Json& change, IdSet& received) {
  if (!change.is_object()) return;
  const auto op = json::text_member(change, "op");
  if (!op) return;
  if (*op == "delete") {
    if (auto id = json::text_member(change, "id")) history::delete_row_and_changes(connection, *id);
    return;
  }
  if (*op != "upsert") return;
  const auto* transcription = json::find_member(change, "transcription");
  if (transcription == nullptr) return;
  auto record = read_transcription(*transcription);
  if (!record) return;
  received.insert(record->id);
  if (!storable(*record) || has_queued_change(connection, record->id)) return;
  history::store_received_row(connection, *record);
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
  history::queue_upserts(connection, unlisted, due_iso);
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
