#pragma once
// The sync status's neighbours: the pending count the worker takes after
// each cycle, the emitter that tells the pages, and the bridge that wakes the
// worker on every change of the auth state.

#include "auth/snapshot.hpp"
#include "db/db.hpp"
#include "events/emitter.hpp"
#include "runtime/notify.hpp"
#include "runtime/watch.hpp"
#include "sync/sync_status.hpp"

#include <cstdint>
#include <expected>
#include <memory>

namespace tv::sync {

// Every row of "sync_queue", due or not.
runtime::Task<std::expected<std::int64_t, db::DbError>> count_pending_sync(const db::Db& db);

// "sync://status" with the new status, then "history://changed", for every
// change the receiver sees (not the value current when it was made). Ends
// when the watch is gone.
runtime::Task<void> run_status_emitter(runtime::WatchReceiver<SyncStatus> status,
                                       std::shared_ptr<events::Emitter> emitter);

// One wake per observed change of the auth state. Ends when the watch is gone.
runtime::Task<void> wake_sync_on_auth_change(runtime::WatchReceiver<auth::AuthSnapshot> auth,
                                             runtime::Notify& sync_wake);

}  // namespace tv::sync
