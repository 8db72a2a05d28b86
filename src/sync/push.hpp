#pragma once
// Pushing the queued history changes to the service in passes of at most 50
// due rows, and settling each queue row by the service's answer.

#include "db/db.hpp"
#include "runtime/clock.hpp"
#include "sync/epoch.hpp"
#include "sync/sync_api.hpp"

#include <SQLiteCpp/Database.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tv::sync {

inline constexpr int batch_size = 50;
// A reply that answers too few items, or none by their ids, leaves rows due
// that the next pass would take again; the cycle's passes are bounded.
inline constexpr int max_push_passes = 100;
// By the row's attempts before the failure, the last one for 4 and more.
inline constexpr std::array<std::chrono::seconds, 5> back_off_delays{
    std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(120), std::chrono::seconds(600),
    std::chrono::seconds(3600)};

struct DueItem {
  std::string entity_id;
  std::string op;                                // "upsert" or "delete"
  std::optional<std::string> sent_updated_at{};  // upserts: the row's updated_at as sent
  GenericJson item{};
  std::int64_t queue_id = 0;
  std::int64_t attempts = 0;
};

// Up to `batch_size` due rows in queue order. Upserts of rows that vanished
// or were deleted leave the queue here. A delete of a row that is gone
// carries the time of collection (`now_ms`).
std::vector<DueItem> collect_due_items(SQLite::Database& connection, const std::string& due_time,
                                       const SyncContext& context, std::int64_t now_ms);

// The result each item is answered with, by position in `items`: by id
// only, the first result of an id counting. A result that names no item is
// ignored and an item without a result stays due: pairing by position would
// mark rows synced that the service never stored.
std::vector<std::optional<BatchResult>> pair_results(const std::vector<DueItem>& items,
                                                     const std::vector<BatchResult>& results);

struct AppliedResults {
  int settled = 0;                  // queue rows taken out of this cycle's due set
  std::vector<std::string> synced;  // history ids marked 'synced'
};

// Settles the answered items: an unchanged upsert answered "ok"/"stale" is
// 'synced'; a delete answered "ok"/"stale" removes its queue row and
// tombstone. Any other status is backed off with that status as its error,
// and an upsert's row shows 'failed' meanwhile: a refusal may be the
// service's own passing fault, so the row is offered again on the back-off
// schedule (at most hourly) instead of never. Unanswered items stay as they
// are.
AppliedResults apply_batch_results(SQLite::Database& connection, const std::vector<DueItem>& items,
                                   const std::vector<BatchResult>& results, std::int64_t cycle_time);

// `next_attempt_at` = cycle time + the delay for `attempts`, attempts + 1.
std::string next_attempt_at(std::int64_t cycle_time, std::int64_t attempts);
void back_off_items(SQLite::Database& connection, const std::vector<DueItem>& items, std::int64_t cycle_time,
                    const std::string& last_error);

struct PushInputs {
  db::Db db;
  SyncApi& api;
  const SyncContext& context;
  const runtime::Clock& clock;
  std::int64_t cycle_time = 0;  // ms since the epoch
  SyncEpoch epoch;
};

struct PushOutcome {
  std::int64_t sent = 0;
  std::unordered_set<std::string> synced;  // rows this push marked 'synced'
};

// Passes until a collection finds nothing due, a pass settles nothing, or
// `max_push_passes` passes ran. A 403 switches cloud history off locally
// (CloudHistoryOff). A refused batch (Failed: the service answered, with
// another status) is sent again in halves until the refused items stand
// alone; each of those is answered with the refusal's text as its status, so
// one bad record holds back neither the others nor the pull. Any other failed
// upload backs the batch off (Offline).
runtime::Task<std::expected<PushOutcome, SyncError>> push_changes(PushInputs inputs);

}  // namespace tv::sync
