#include "sync/status_tasks.hpp"

#include "config/events.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::sync {

runtime::Task<std::expected<std::int64_t, db::DbError>> count_pending_sync(const db::Db& db) {
  auto count = [](SQLite::Database& c) -> std::expected<std::int64_t, db::DbError> {
    SQLite::Statement query(c, "SELECT count(*) FROM sync_queue");
    query.executeStep();
    return query.getColumn(0).getInt64();
  };
  auto counted = co_await db.call(std::move(count));
  co_return counted;
}

runtime::Task<void> run_status_emitter(runtime::WatchReceiver<SyncStatus> status,
                                       std::shared_ptr<events::Emitter> emitter) {
  // see src/runtime/coroutine_rules.md: no co_await in a condition
  for (;;) {
    const bool seen = co_await status.changed();
    if (!seen) co_return;
    const SyncStatus current = status.get();
    emitter->emit(config::events::sync_status, sync_status_json(current));
    emitter->emit(config::events::history_changed, nullptr);
  }
}

runtime::Task<void> wake_sync_on_auth_change(runtime::WatchReceiver<auth::AuthSnapshot> auth,
                                             runtime::Notify& sync_wake) {
  for (;;) {
    const bool seen = co_await auth.changed();
    if (!seen) co_return;
    sync_wake.notify();
  }
}

}  // namespace tv::sync
