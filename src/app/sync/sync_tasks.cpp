/*
 * Wraps three sync coroutines in local ones that take their shared pointers by value, then spawns
 * them on one executor. The tasks meet in the shared `SyncState`: the bridge is handed its wake,
 * the worker both wake and status, and the emitter a receiver of that status.
 */
#include "app/sync/sync_tasks.hpp"

#include "sync/status_tasks.hpp"
#include "sync/worker.hpp"

namespace tv::app::sync {
namespace {

runtime::Task<void> wake_bridge(std::shared_ptr<tv::sync::SyncState> sync,
                                runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  // The coroutine's frame holds `sync` until this await ends, so `sync->wake` stays valid however
  // long the bridge is suspended.
  co_await tv::sync::wake_sync_on_auth_change(std::move(auth), sync->wake);
}

runtime::Task<void> worker(std::shared_ptr<state::Local> local, std::shared_ptr<tv::sync::SyncState> sync,
                           std::shared_ptr<const api::ApiClient> api, std::shared_ptr<auth::AuthManager> auth) {
  // `local` and `sync` stay in this frame because their members are passed on; `api` and `auth`
  // are handed over whole.
  co_await tv::sync::run_sync_worker(local->db, std::move(api), std::move(auth), sync->wake, sync->status,
                                     local->clock);
}

// `sync` owns the watch the receiver follows.
runtime::Task<void> status_emitter(std::shared_ptr<tv::sync::SyncState> sync,
                                   runtime::WatchReceiver<tv::sync::SyncStatus> status,
                                   std::shared_ptr<events::Emitter> events) {
  (void)sync;
  co_await tv::sync::run_status_emitter(std::move(status), std::move(events));
}

}  // namespace

void spawn_sync_tasks(const runtime::Executor& executor, std::shared_ptr<state::Local> local,
                      std::shared_ptr<tv::sync::SyncState> sync, std::shared_ptr<const api::ApiClient> api,
                      std::shared_ptr<auth::AuthManager> auth, std::shared_ptr<events::Emitter> events) {
  runtime::spawn(executor, wake_bridge(sync, auth->subscribe()), "sync wake bridge");
  // Made before the worker starts, so its first cycle's status is not missed.
  auto status = sync->status.subscribe();
  // `sync` is copied here since the emitter's spawn below still needs it.
  runtime::spawn(executor, worker(std::move(local), sync, std::move(api), auth), "sync worker");
  runtime::spawn(executor, status_emitter(std::move(sync), std::move(status), std::move(events)),
                 "sync status emitter");
}

}  // namespace tv::app::sync
