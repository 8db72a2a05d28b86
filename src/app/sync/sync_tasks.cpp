#include "app/sync/sync_tasks.hpp"

#include "sync/status_tasks.hpp"
#include "sync/worker.hpp"

namespace tv::app::sync {
namespace {

runtime::Task<void> wake_bridge(std::shared_ptr<state::Local> local,
                                runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  co_await tv::sync::wake_sync_on_auth_change(std::move(auth), local->sync_wake);
}

runtime::Task<void> worker(std::shared_ptr<state::Local> local, std::shared_ptr<auth::AuthManager> auth) {
  co_await tv::sync::run_sync_worker(local->db, std::move(auth), local->sync_wake, local->sync_status_watch,
                                     local->clock);
}

// `local` owns the watch the receiver follows.
runtime::Task<void> status_emitter(std::shared_ptr<state::Local> local,
                                   runtime::WatchReceiver<tv::sync::SyncStatus> status,
                                   std::shared_ptr<events::Emitter> events) {
  (void)local;
  co_await tv::sync::run_status_emitter(std::move(status), std::move(events));
}

}  // namespace

void start_sync_tasks(const runtime::Executor& executor, std::shared_ptr<state::Local> local,
                      std::shared_ptr<auth::AuthManager> auth, std::shared_ptr<events::Emitter> events) {
  runtime::spawn(executor, wake_bridge(local, auth->subscribe()), "sync wake bridge");
  // Made before the worker starts, so its first cycle's status is not missed.
  auto status = local->sync_status_watch.subscribe();
  runtime::spawn(executor, worker(local, auth), "sync worker");
  runtime::spawn(executor, status_emitter(std::move(local), std::move(status), std::move(events)),
                 "sync status emitter");
}

}  // namespace tv::app::sync
