#include "sync/push.hpp"

#include "db/columns.hpp"
#include "history/replica.hpp"
#include "sync/cloud_history.hpp"
#include "sync/step.hpp"
#include "sync/transcription.hpp"
#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_map>

namespace tv::sync {
namespace {

struct QueueRow {
  std::int64_t id;
  std::string entity_id;
  std::string op;
  std::int64_t attempts;
};

std::string iso_at(std::int64_t ms) { return util::iso_timestamp_from_ms(std::max<std::int64_t>(ms, 0)); }

std::optional<std::string> stored_updated_at(SQLite::Database& connection, const std::string& id) {
  SQLite::Statement query(connection, "SELECT updated_at FROM history WHERE id = ?1");
  query.bind(1, id);
  if (!query.executeStep()) return std::nullopt;
  return db::column_optional_text(query, 0);
}

void back_off_one(SQLite::Database& connection, const DueItem& item, std::int64_t cycle_time,
                  const std::string& last_error) {
  history::back_off_queued_change(connection, item.queue_id, item.attempts + 1,
                                  next_attempt_at(cycle_time, item.attempts), last_error);
}

bool accepted(const std::string& status) { return status == "ok" || status == "stale"; }

GenericJson delete_item(const std::string& id, const std::string& deleted_at) {
  GenericJson item = GenericJson::object();
  item["deletedAt"] = deleted_at;
  item["id"] = id;
  item["op"] = "delete";
  return item;
}

std::optional<std::string> deleted_at_of(SQLite::Database& connection, const std::string& id) {
  SQLite::Statement query(connection, "SELECT deleted_at FROM history WHERE id = ?1");
  query.bind(1, id);
  if (!query.executeStep()) return std::nullopt;
  return db::column_optional_text(query, 0);
}

bool is_refusal(const SyncError& error) { return error.kind == SyncError::Kind::Failed; }

// Sends `body`; a refusal of more than one item is sent again in two halves
// whose results are joined, and a refusal of one item becomes that item's
// result. The first failure that is not a refusal is the whole answer.
runtime::Task<std::expected<BatchResponse, SyncError>> send_isolating_refusals(SyncApi& api,
                                                                               std::vector<GenericJson> body,
                                                                               std::vector<std::string> ids) {
  auto reply = co_await api.post_batch(body);
  if (reply || !is_refusal(reply.error())) co_return reply;
  if (ids.size() == 1) {
    BatchResponse refused{{{ids.front(), error_text(reply.error())}}};
    co_return refused;
  }

  const auto half = static_cast<std::ptrdiff_t>(ids.size() / 2);
  std::vector<GenericJson> second_body(std::make_move_iterator(body.begin() + half),
                                       std::make_move_iterator(body.end()));
  std::vector<std::string> second_ids(ids.begin() + half, ids.end());
  body.resize(static_cast<std::size_t>(half));
  ids.resize(static_cast<std::size_t>(half));
  auto first = co_await send_isolating_refusals(api, std::move(body), std::move(ids));
  if (!first) co_return first;
  auto second = co_await send_isolating_refusals(api, std::move(second_body), std::move(second_ids));
  if (!second) co_return second;
  first->results.insert(first->results.end(), second->results.begin(), second->results.end());
  co_return first;
}

}  // namespace

std::string next_attempt_at(std::int64_t cycle_time, std::int64_t attempts) {
  const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(attempts, 0, back_off_delays.size() - 1));
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(back_off_delays[index]);
  return iso_at(cycle_time + delay.count());
}

std::vector<DueItem> collect_due_items(SQLite::Database& connection, const std::string& due_time,
                                       const SyncContext& context, std::int64_t now_ms) {
  std::vector<QueueRow> rows;
  SQLite::Statement due(connection,
                        "SELECT id, entity_id, op, attempts FROM sync_queue WHERE entity = 'history' AND "
                        "next_attempt_at <= ?1 ORDER BY id LIMIT ?2");
  due.bind(1, due_time);
  due.bind(2, batch_size);
  while (due.executeStep()) {
    rows.push_back(
        {db::column_int64(due, 0), db::column_text(due, 1), db::column_text(due, 2), db::column_int64(due, 3)});
  }

  std::vector<DueItem> items;
  for (auto& row : rows) {
    DueItem item{.entity_id = row.entity_id, .op = row.op, .queue_id = row.id, .attempts = row.attempts};
    if (row.op == "upsert") {
      auto built = transcription_json(connection, row.entity_id, context);
      if (!built) {
        history::remove_queued_change(connection, row.id);
        continue;
      }
      item.sent_updated_at = std::move(built->updated_at);
      item.item = GenericJson::object();
      item.item["op"] = "upsert";
      item.item["transcription"] = std::move(built->record);
    } else {
      auto deleted_at = deleted_at_of(connection, row.entity_id);
      item.item = delete_item(row.entity_id, deleted_at ? *deleted_at : iso_at(now_ms));
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<std::optional<BatchResult>> pair_results(const std::vector<DueItem>& items,
                                                     const std::vector<BatchResult>& results) {
  std::unordered_map<std::string_view, const BatchResult*> by_id;
  for (const auto& result : results) by_id.emplace(result.id, &result);

  std::vector<std::optional<BatchResult>> paired(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto found = by_id.find(items[i].entity_id);
    if (found != by_id.end()) paired[i] = *found->second;
  }
  return paired;
}

AppliedResults apply_batch_results(SQLite::Database& connection, const std::vector<DueItem>& items,
                                   const std::vector<BatchResult>& results, std::int64_t cycle_time) {
  AppliedResults applied;
  const auto paired = pair_results(items, results);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!paired[i]) continue;
    const DueItem& item = items[i];
    const std::string& status = paired[i]->status;
    if (!accepted(status)) {
      // Kept for a later cycle: a lost delete would bring the row back with
      // the next full pull, a lost upsert would leave it off the service.
      back_off_one(connection, item, cycle_time, status);
      if (item.op != "delete") history::set_sync_status(connection, item.entity_id, "failed");
    } else if (item.op == "delete") {
      history::remove_queued_change(connection, item.queue_id);
      history::purge_deleted_row(connection, item.entity_id);
    } else {
      // Changed since it was collected: its own queue entry sends it again.
      if (stored_updated_at(connection, item.entity_id) != item.sent_updated_at) continue;
      history::remove_queued_change(connection, item.queue_id);
      history::set_sync_status(connection, item.entity_id, "synced");
      applied.synced.push_back(item.entity_id);
    }
    ++applied.settled;
  }
  return applied;
}

void back_off_items(SQLite::Database& connection, const std::vector<DueItem>& items, std::int64_t cycle_time,
                    const std::string& last_error) {
  for (const auto& item : items) back_off_one(connection, item, cycle_time, last_error);
}

runtime::Task<std::expected<PushOutcome, SyncError>> push_changes(PushInputs inputs) {
  PushOutcome outcome;
  const std::string due_time = iso_at(inputs.cycle_time);
  const std::int64_t cycle_time = inputs.cycle_time;
  const SyncEpoch epoch = inputs.epoch;
  const SyncContext* context = &inputs.context;
  const runtime::Clock* clock = &inputs.clock;

  for (int pass = 0; pass < max_push_passes; ++pass) {
    auto collect = [&due_time, context, clock](SQLite::Database& c) {
      return collect_due_items(c, due_time, *context, clock->now_ms());
    };
    auto collected = co_await epoch_step(inputs.db, epoch, std::move(collect));
    if (!collected) co_return std::unexpected(std::move(collected.error()));
    std::vector<DueItem> items = std::move(*collected);
    if (items.empty()) break;

    std::vector<GenericJson> body;
    std::vector<std::string> ids;
    body.reserve(items.size());
    for (const auto& item : items) {
      body.push_back(item.item);
      ids.push_back(item.entity_id);
    }
    auto reply = co_await send_isolating_refusals(inputs.api, std::move(body), std::move(ids));

    if (!reply && reply.error().kind == SyncError::Kind::CloudHistoryOff) {
      const std::string now_iso = iso_at(clock->now_ms());
      auto switch_off = [&now_iso](SQLite::Database& c) { apply_cloud_history_local(c, false, now_iso); };
      auto switched = co_await epoch_step(inputs.db, epoch, std::move(switch_off));
      if (!switched) co_return std::unexpected(std::move(switched.error()));
      co_return std::unexpected(SyncError::cloud_history_off());
    }
    if (!reply) {
      auto back_off = [&items, cycle_time](SQLite::Database& c) {
        back_off_items(c, items, cycle_time, "offline");
      };
      auto backed_off = co_await epoch_step(inputs.db, epoch, std::move(back_off));
      if (!backed_off) co_return std::unexpected(std::move(backed_off.error()));
      co_return std::unexpected(SyncError::offline());
    }

    outcome.sent += static_cast<std::int64_t>(items.size());
    auto apply = [&items, &reply, cycle_time](SQLite::Database& c) {
      return apply_batch_results(c, items, reply->results, cycle_time);
    };
    auto applied = co_await epoch_step(inputs.db, epoch, std::move(apply));
    if (!applied) co_return std::unexpected(std::move(applied.error()));
    outcome.synced.insert(applied->synced.begin(), applied->synced.end());
    // Nothing settled: the same rows would be taken again.
    if (applied->settled == 0) break;
  }
  co_return outcome;
}

}  // namespace tv::sync
