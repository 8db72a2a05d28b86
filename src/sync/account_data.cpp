#include "sync/account_data.hpp"

#include "history/replica.hpp"
#include "sync/epoch.hpp"
#include "sync/pull.hpp"
#include "telemetry/queue.hpp"

namespace tv::sync {

runtime::Task<std::expected<void, db::DbError>> clear_account_data(const db::Db& db) {
  auto clear = [](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    return db::in_transaction(connection, [&connection]() -> std::expected<void, db::DbError> {
      history::clear_history(connection);
      telemetry::clear_telemetry_queue(connection);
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
