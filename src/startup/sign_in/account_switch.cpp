#include "startup/sign_in/account_switch.hpp"

#include "log/log.hpp"
#include "sync/epoch.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::startup::sign_in {
namespace {

const log::Target logger{"taviren_voice_lib::startup::sign_in"};

runtime::Task<bool> clear_and_announce(db::Db db, std::shared_ptr<events::Emitter> emitter) {
  auto cleared = co_await clear_account_data(db);
  if (!cleared) {
    logger.error("could not clear the previous account's local data", log::err(db::db_error_text(cleared.error())));
    co_return false;
  }
  if (emitter) emitter->emit("history://changed", nullptr);
  co_return true;
}

}  // namespace

runtime::Task<std::expected<void, db::DbError>> clear_account_data(const db::Db& db) {
  auto clear = [](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    return db::in_transaction(connection, [&connection]() -> std::expected<void, db::DbError> {
      connection.exec("DELETE FROM history");
      connection.exec("DELETE FROM sync_queue");
      connection.exec("DELETE FROM telemetry_queue");
      SQLite::Statement cursor(connection, "DELETE FROM kv WHERE key = ?1");
      cursor.bind(1, "sync.cursor");
      cursor.exec();
      // A sync cycle in flight writes nothing of the previous account after this.
      sync::advance_sync_epoch(connection);
      return {};
    });
  };
  auto cleared = co_await db.call(std::move(clear));
  co_return cleared;
}

auth::AccountSwitchHook on_account_switch(db::Db db, std::shared_ptr<events::Emitter> emitter) {
  // Not a coroutine itself: each call starts a task that owns its copies, so
  // the task never depends on this closure staying alive.
  return [db = std::move(db), emitter = std::move(emitter)]() { return clear_and_announce(db, emitter); };
}

}  // namespace tv::startup::sign_in
