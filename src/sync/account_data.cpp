#include "sync/account_data.hpp"

#include "sync/epoch.hpp"
#include "sync/pull.hpp"

namespace tv::sync {

runtime::Task<std::expected<void, db::DbError>> clear_account_data(const db::Db& db) {
  auto clear = [](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    return db::in_transaction(connection, [&connection]() -> std::expected<void, db::DbError> {
      connection.exec("DELETE FROM history");
      connection.exec("DELETE FROM sync_queue");
      connection.exec("DELETE FROM telemetry_queue");
      save_cursor(connection, std::nullopt);
      // A sync cycle in flight writes nothing of the previous account after this.
      advance_sync_epoch(connection);
      return {};
    });
  };
  auto cleared = co_await db.call(std::move(clear));
  co_return cleared;
}

}  // namespace tv::sync
