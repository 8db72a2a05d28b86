#pragma once
// The sync worker: one cycle (push, then pull, then the status) whenever the
// signed-in, online account has cloud history on; checked at once, then 60 s
// after the end of each turn or at the next wake.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "auth/snapshot.hpp"
#include "db/db.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "runtime/watch.hpp"
#include "sync/pull.hpp"
#include "sync/sync_api.hpp"
#include "sync/sync_status.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace tv::sync {

inline constexpr std::chrono::milliseconds sync_period = std::chrono::seconds(60);

// Signed in, online, and the account has cloud history on.
bool sync_is_due(const auth::AuthSnapshot& snapshot);

struct SyncCycle {
  db::Db db;
  SyncApi& api;
  SyncContext context;
  const runtime::Clock& clock;
  runtime::Watch<SyncStatus>& status;  // written once per cycle, even when equal
  PullLimits limits{};
};

// One cycle; its result is also what the status and the log record show.
runtime::Task<std::expected<void, SyncError>> run_sync_cycle(SyncCycle& cycle);

// Each turn, while signed in: follow_account_cloud_history on the account's
// flag (a failure is logged and tried again next turn); true when it queued.
runtime::Task<bool> follow_cloud_history(db::Db db, auth::AuthSnapshot snapshot, const runtime::Clock& clock);

// The loop: each turn follows the account's cloud-history flag, then runs a
// cycle when `snapshot()` is due; between turns `period` or a wake, whichever
// comes first. Never returns.
runtime::Task<void> sync_worker_loop(SyncCycle& cycle, std::function<auth::AuthSnapshot()> snapshot,
                                     runtime::Notify& wake, std::chrono::milliseconds period);

// The worker over the service: the context from the API client's version and
// this platform. The caller keeps `wake`, `status` and `clock` alive.
runtime::Task<void> run_sync_worker(db::Db db, std::shared_ptr<const api::ApiClient> client,
                                    std::shared_ptr<auth::AuthManager> auth, runtime::Notify& wake,
                                    runtime::Watch<SyncStatus>& status,
                                    std::shared_ptr<const runtime::Clock> clock);

}  // namespace tv::sync
