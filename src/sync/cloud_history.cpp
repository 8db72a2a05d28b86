#include "sync/cloud_history.hpp"

#include "history/replica.hpp"
#include "sync/epoch.hpp"
#include "sync/kv_row.hpp"
#include "sync/pull.hpp"
#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

namespace tv::sync {

void apply_cloud_history_local(SQLite::Database& connection, bool on, const std::string& now_iso) {
  advance_sync_epoch(connection);
  if (!on) {
    history::make_every_row_local(connection);
    save_cursor(connection, std::nullopt);
    return;
  }
  std::vector<std::string> ids;
  SQLite::Statement local_only(connection,
                               "SELECT id FROM history WHERE sync_status = 'local_only' AND deleted_at IS NULL");
  while (local_only.executeStep()) ids.push_back(local_only.getColumn(0).getString());
  history::queue_upserts(connection, ids, now_iso);
}

bool follow_account_cloud_history(SQLite::Database& connection, const std::string& user_id, bool on,
                                  const std::string& now_iso) {
  constexpr const char* off_for_key = "sync.cloud_history_off_for";
  const bool seen_off = read_kv(connection, off_for_key) == user_id;
  if (!on) {
    if (!seen_off) write_kv(connection, off_for_key, user_id);
    return false;
  }
  if (!seen_off) return false;
  write_kv(connection, off_for_key, std::nullopt);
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
