#include "sync/worker.hpp"

#include "api/config.hpp"
#include "db/transaction.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "sync/cloud_history.hpp"
#include "sync/push.hpp"
#include "sync/service_sync_api.hpp"
#include "sync/status_tasks.hpp"
#include "util/time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>

namespace tv::sync {
namespace {

const log::Target logger{"taviren_voice_lib::sync::worker"};

std::int64_t wall_ms(const runtime::Clock& clock) { return std::max<std::int64_t>(clock.now_ms(), 0); }

runtime::Task<std::expected<void, SyncError>> push_then_pull(SyncCycle& cycle, std::int64_t cycle_time) {
  auto read_epoch = [](SQLite::Database& c) -> std::expected<SyncEpoch, db::DbError> { return read_sync_epoch(c); };
  auto epoch = co_await cycle.db.call(std::move(read_epoch));
  if (!epoch) co_return std::unexpected(from_db_error(epoch.error()));

  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  PushInputs push{.db = cycle.db,
                  .api = cycle.api,
                  .context = cycle.context,
                  .clock = cycle.clock,
                  .cycle_time = cycle_time,
                  .epoch = *epoch};
  auto pushed = co_await push_changes(std::move(push));
  if (!pushed) co_return std::unexpected(std::move(pushed.error()));
  PullInputs pull{.db = cycle.db,
                  .api = cycle.api,
                  .epoch = *epoch,
                  .due_iso = util::iso_timestamp_from_ms(cycle_time),
                  .spared = std::move(pushed->synced),
                  .limits = cycle.limits};
  auto pulled = co_await pull_changes(std::move(pull));
  co_return pulled;
}

}  // namespace

bool sync_is_due(const auth::AuthSnapshot& snapshot) {
  const auto* in = std::get_if<auth::SignedIn>(&snapshot);
  return in && !in->offline && in->account.settings.cloud_history;
}

runtime::Task<std::expected<void, SyncError>> run_sync_cycle(SyncCycle& cycle) {
  const std::string started_at = util::iso_timestamp_from_ms(wall_ms(cycle.clock));
  const std::int64_t cycle_time = wall_ms(cycle.clock);

  auto result = co_await push_then_pull(cycle, cycle_time);

  auto pending = co_await count_pending_sync(cycle.db);
  SyncStatus status = cycle.status.get();
  status.pending = pending.value_or(0);
  status.offline = !result && result.error().kind == SyncError::Kind::Offline;
  if (result) status.last_synced_at = started_at;
  cycle.status.publish(std::move(status));

  if (!result && result.error() == SyncError::reply_too_large()) {
    // Not a passing trouble: every cycle meets the same change again.
    logger.warn("a cloud-history change is too large to download; the history download stops before it",
                log::kv("limit_bytes", single_change_reply_limit));
  } else if (!result) {
    logger.debug("sync postponed", log::err(error_text(result.error())));
  }
  co_return result;
}

runtime::Task<bool> follow_cloud_history(db::Db db, auth::AuthSnapshot snapshot, const runtime::Clock& clock) {
  const auto* in = std::get_if<auth::SignedIn>(&snapshot);
  if (in == nullptr) co_return false;
  auto job = [id = in->account.id, on = in->account.settings.cloud_history,
              now_iso = util::iso_timestamp_from_ms(wall_ms(clock))](
                 SQLite::Database& c) -> std::expected<bool, db::DbError> {
    return db::in_transaction(c, [&]() -> std::expected<bool, db::DbError> {
      return follow_account_cloud_history(c, id, on, now_iso);
    });
  };
  auto followed = co_await db.call(std::move(job));
  if (!followed) {
    logger.warn("could not follow the cloud-history switch", log::err(db::error_text(followed.error())));
    co_return false;
  }
  co_return *followed;
}

runtime::Task<void> sync_worker_loop(SyncCycle& cycle, std::function<auth::AuthSnapshot()> snapshot,
                                     runtime::Notify& wake, std::chrono::milliseconds period) {
  using namespace boost::asio::experimental::awaitable_operators;
  for (;;) {
    const auth::AuthSnapshot now = snapshot();
    (void)co_await follow_cloud_history(cycle.db, now, cycle.clock);
    if (sync_is_due(now)) (void)co_await run_sync_cycle(cycle);
    // A fresh timer for every wait: the period counts from the end of the turn.
    runtime::Task<void> timer = runtime::sleep(period);
    runtime::Task<void> woken = wake.notified();
    co_await (std::move(timer) || std::move(woken));
  }
}

runtime::Task<void> run_sync_worker(db::Db db, std::shared_ptr<const api::ApiClient> client,
                                    std::shared_ptr<auth::AuthManager> auth, runtime::Notify& wake,
                                    runtime::Watch<SyncStatus>& status,
                                    std::shared_ptr<const runtime::Clock> clock) {
  const SyncContext context{client->config().version, std::string(api::platform_name)};
  ServiceSyncApi api(std::move(client), auth);
  SyncCycle cycle{.db = std::move(db), .api = api, .context = context, .clock = *clock, .status = status};
  auto snapshot = [auth] { return auth->auth_snapshot(); };
  co_await sync_worker_loop(cycle, std::move(snapshot), wake, sync_period);
}

}  // namespace tv::sync
