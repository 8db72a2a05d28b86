#include "sync/cloud_history.hpp"

#include "history/sync_queue.hpp"
#include "sync/epoch.hpp"
#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

namespace tv::sync {

void apply_cloud_history_local(SQLite::Database& connection, bool on, const std::string& now_iso) {
  advance_sync_epoch(connection);
  if (!on) {
    connection.exec("DELETE FROM sync_queue");
    connection.exec("DELETE FROM history WHERE deleted_at IS NOT NULL");
    connection.exec("UPDATE history SET sync_status = 'local_only'");
    SQLite::Statement cursor(connection, "DELETE FROM kv WHERE key = ?1");
    cursor.bind(1, "sync.cursor");
    cursor.exec();
    return;
  }
  std::vector<std::string> ids;
  SQLite::Statement local_only(connection,
                               "SELECT id FROM history WHERE sync_status = 'local_only' AND deleted_at IS NULL");
  while (local_only.executeStep()) ids.push_back(local_only.getColumn(0).getString());
  SQLite::Statement pending(connection, "UPDATE history SET sync_status = 'pending' WHERE id = ?1");
  for (const auto& id : ids) {
    pending.bind(1, id);
    pending.exec();
    pending.reset();
    history::enqueue_history_sync(connection, id, history::SyncOp::Upsert, now_iso);
  }
}

bool follow_account_cloud_history(SQLite::Database& connection, const std::string& user_id, bool on,
                                  const std::string& now_iso) {
  constexpr const char* off_for_key = "sync.cloud_history_off_for";
  SQLite::Statement read(connection, "SELECT value FROM kv WHERE key = ?1");
  read.bind(1, off_for_key);
  const bool seen_off = read.executeStep() && read.getColumn(0).getString() == user_id;
  read.reset();
  if (!on) {
    if (seen_off) return false;
    SQLite::Statement keep(connection,
                           "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    keep.bind(1, off_for_key);
    keep.bind(2, user_id);
    keep.exec();
    return false;
  }
  if (!seen_off) return false;
  SQLite::Statement forget(connection, "DELETE FROM kv WHERE key = ?1");
  forget.bind(1, off_for_key);
  forget.exec();
  apply_cloud_history_local(connection, true, now_iso);
  return true;
}

runtime::Task<std::expected<void, db::DbError>> set_cloud_history_local(const db::Db& db, bool on,
                                                                        const runtime::Clock& clock) {
  const std::string now_iso = util::iso_timestamp_from_ms(std::max<std::int64_t>(clock.now_ms(), 0));
  auto job = [on, now_iso](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    return db::in_transaction(connection, [&]() -> std::expected<void, db::DbError> {
      apply_cloud_history_local(connection, on, now_iso);
      return {};
    });
  };
  auto applied = co_await db.call(std::move(job));
  co_return applied;
}

}  // namespace tv::sync
