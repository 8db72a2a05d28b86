/*
 * Runs push_changes against a fake service and checks how queued rows are sent and settled. Tests
 * fill history and sync_queue, set on_batch to script the replies and during_batch to act while a
 * request is out, then read the tables back. A push works in passes: it takes up to 50 due rows,
 * sends them, and settles each by the result bearing its id, until nothing is due, a pass settles
 * nothing or the pass limit is reached. An error for a whole batch is handled by its kind: backed
 * off, split, or taken as cloud history being off. The clock moves only when a test advances it,
 * so back-off times can be compared exactly.
 */
#include "sync/push.hpp"

#include "history/sync_queue.hpp"
#include "sync/cloud_history.hpp"
#include "sync/sync_fixture.hpp"
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tv::sync::testing {
namespace {

class PushTest : public SyncTest {
 protected:
  // Cycle time and epoch are read anew at each call, so advancing the clock between two pushes
  // makes further rows due, and a switch of cloud history during a push comes after the epoch was
  // read.
  std::expected<PushOutcome, SyncError> push() {
    return run(push_changes(PushInputs{.db = db_,
                                       .api = api_,
                                       .context = context_,
                                       .clock = clock_,
                                       .cycle_time = clock_.now_ms(),
                                       .epoch = epoch()}));
  }

  std::vector<std::string> sent_ids(std::size_t batch) {
    std::vector<std::string> ids;
    for (const auto& item : api_.batches.at(batch)) ids.push_back(FakeSyncApi::item_id(item));
    return ids;
  }

  // The first batch gets `results`; later ones an empty list, which ends the push.
  void answer(std::vector<BatchResult> results) {
    // The flag lives inside the lambda, so each call to answer() starts again with a first batch;
    // the looped cases rely on this.
    api_.on_batch = [results, first = true](const auto&) mutable {
      BatchResponse response;
      if (std::exchange(first, false)) response.results = results;
      return FakeSyncApi::BatchReply(std::move(response));
    };
  }

  std::int64_t queued(const std::string& id) {
    return count("SELECT count(*) FROM sync_queue WHERE entity_id = '" + id + "'");
  }
  std::int64_t attempts(const std::string& id) {
    return count("SELECT attempts FROM sync_queue WHERE entity_id = '" + id + "'");
  }
};

TEST_F(PushTest, NothingDueSendsNothing) {
  EXPECT_EQ(push()->sent, 0);
  add({.id = "later"});
  // Due five seconds after the clock's start, so neither a request nor a change to its queue entry
  // may follow.
  queue("later", "upsert", 1, util::iso_timestamp_from_ms(start_ms + 5000));
  EXPECT_EQ(push()->sent, 0);
  EXPECT_TRUE(api_.batches.empty());
  EXPECT_EQ(queued("later"), 1);
}

TEST_F(PushTest, SendsDueRowsInBatchesOfFiftyInQueueOrder) {
  for (int i = 0; i < 120; ++i) add_queued(fmt::format("h{:03}", i));
  auto pushed = push();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->sent, 120);
  // 120 rows make 50 + 50 + 20. All go out within one push, since each pass settles its batch and
  // the next one reads on from there.
  ASSERT_EQ(api_.batches.size(), 3u);
  EXPECT_EQ(api_.batches[0].size(), 50u);
  EXPECT_EQ(api_.batches[1].size(), 50u);
  EXPECT_EQ(api_.batches[2].size(), 20u);
  EXPECT_EQ(sent_ids(0).front(), "h000");
  EXPECT_EQ(sent_ids(2).back(), "h119");
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status = 'synced'"), 120);
  EXPECT_EQ(pushed->synced.size(), 120u);
}

TEST_F(PushTest, VanishedUpsertsLeaveTheQueueAndDeletesOfGoneRowsCarryTheCollectionTime) {
  add({.id = "deleted", .deleted_at = "2026-02-01T00:00:00.000Z"});
  queue("deleted", "upsert");
  queue("never", "upsert");
  queue("gone", "delete");
  ASSERT_TRUE(push());
  // Only "gone" is sent. The upserts of a tombstoned row and of a row that does not exist have no
  // content to upload, so they are dropped from the queue without a request.
  ASSERT_EQ(api_.batches.size(), 1u);
  ASSERT_EQ(api_.batches[0].size(), 1u);
  // No history row is left to supply a deletion time, so the clock's current time stands in. The
  // keys are in alphabetical order because that is how the JSON library writes an object.
  EXPECT_EQ(json::Json(api_.batches[0][0]).dump(),
            R"({"deletedAt":"2026-05-28T00:00:00.000Z","id":"gone","op":"delete"})");
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
}

TEST_F(PushTest, ResultsSettleTheirItems) {
  struct Case {
    const char* name;
    std::vector<BatchResult> results;
    // Of a, b, c afterwards. "queued": still pending and due in the queue;
    // "failed": shown failed, its queue row backed off with the status.
    std::vector<std::string> outcomes;
  };
  // Results are matched by id, never by position. In "short" only a is answered: b and c stay due
  // and go out in a second batch, whose empty answer ends the push. "stale" settles a row just as
  // "ok" does.
  const std::vector<Case> cases{
      {"in order", {{"a", "ok"}, {"b", "stale"}, {"c", "invalid"}}, {"synced", "synced", "failed"}},
      {"reordered", {{"c", "ok"}, {"a", "invalid"}, {"b", "ok"}}, {"failed", "synced", "synced"}},
      {"short", {{"a", "ok"}}, {"synced", "queued", "queued"}},
      {"short and reordered", {{"b", "ok"}}, {"queued", "synced", "queued"}},
      {"unknown ids beside known ones", {{"x", "invalid"}, {"c", "ok"}}, {"queued", "queued", "synced"}},
      {"first result of an id counts", {{"b", "invalid"}, {"b", "ok"}}, {"queued", "failed", "queued"}},
      // Pairing by position would mark rows synced that the service never stored.
      {"ids naming no item", {{"x1", "ok"}, {"x2", "ok"}, {"x3", "ok"}}, {"queued", "queued", "queued"}},
      {"id-less", {{"", "ok"}, {"", "invalid"}}, {"queued", "queued", "queued"}},
      {"empty", {}, {"queued", "queued", "queued"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue;");
    api_.batches.clear();
    for (const char* id : {"a", "b", "c"}) add_queued(id);
    answer(c.results);
    ASSERT_TRUE(push());
    const std::vector<std::string> ids{"a", "b", "c"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& id = ids[i];
      const std::string& outcome = c.outcomes[i];
      if (outcome == "synced") {
        EXPECT_EQ(status_of(id), "synced") << id;
        EXPECT_EQ(queued(id), 0) << id;
      } else if (outcome == "failed") {
        EXPECT_EQ(status_of(id), "failed") << id;
        EXPECT_EQ(attempts(id), 1) << id;
        EXPECT_EQ(query_text(db_, "SELECT last_error FROM sync_queue WHERE entity_id = '" + id + "'"), "invalid");
      } else {
        EXPECT_EQ(status_of(id), "pending") << id;
        // An item without a result has not failed, so it is charged no attempt and stays due at
        // once.
        EXPECT_EQ(attempts(id), 0) << id;
      }
    }
  }
}

// A row the service refused is shown failed yet offered again on the
// back-off schedule, and syncs once the service takes it.
TEST_F(PushTest, ARefusedRowIsOfferedAgainAfterItsBackOff) {
  add_queued("a");
  answer({{"a", "invalid"}});
  ASSERT_TRUE(push());
  EXPECT_EQ(status_of("a"), "failed");
  // The first failure sets the next attempt five seconds after the start.
  EXPECT_EQ(query_text(db_, "SELECT next_attempt_at FROM sync_queue"), "2026-05-28T00:00:05.000Z");

  api_.on_batch = [](const auto& items) { return FakeSyncApi::BatchReply(FakeSyncApi::answer_all(items, "ok")); };
  // At four seconds the row is not yet due, so the batch count stays at 1.
  clock_.advance(std::chrono::seconds(4));
  ASSERT_TRUE(push());
  EXPECT_EQ(api_.batches.size(), 1u);
  // Now the clock equals next_attempt_at to the millisecond, and the row goes out: a row is due at
  // its time, not only after it.
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(push());
  EXPECT_EQ(api_.batches.size(), 2u);
  EXPECT_EQ(status_of("a"), "synced");
  EXPECT_EQ(queued("a"), 0);
}

// The unanswered rows are still due, so another pass would read and send the very same batch.
// Stopping here leaves them for the next cycle with no attempt counted.
TEST_F(PushTest, APassThatSettlesNothingEndsThePush) {
  for (const char* id : {"a", "b"}) add_queued(id);
  answer({});
  ASSERT_TRUE(push());
  EXPECT_EQ(api_.batches.size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue WHERE attempts = 0"), 2);
}

// Each pass settles one row, so the stop for passes without progress never applies and only the
// pass limit can end this push.
TEST_F(PushTest, PassesAreBoundedPerCycle) {
  for (int i = 0; i < 150; ++i) add_queued(fmt::format("h{:03}", i));
  // Only the first item of each batch is ever answered.
  api_.on_batch = [](const std::vector<GenericJson>& items) {
    return FakeSyncApi::BatchReply(BatchResponse{{{FakeSyncApi::item_id(items.front()), "ok"}}});
  };
  ASSERT_TRUE(push());
  EXPECT_EQ(api_.batches.size(), static_cast<std::size_t>(max_push_passes));
  // One row settled per pass leaves 150 minus the number of passes, so 50 left means 100 passes
  // were made.
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 50);
}

// The comparison is exact, so "OK" counts as a refusal. Until the service accepts the delete, the
// local row and its AI result must stay, because the delete will be offered again; on acceptance
// the row, the result and the queue entry all go.
TEST_F(PushTest, DeletesSettleOnlyWhenAccepted) {
  for (const char* status : {"ok", "stale", "invalid", "OK"}) {
    SCOPED_TRACE(status);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue;");
    add_queued("t", "delete");
    exec(db_,
         "INSERT INTO ai_results (id, history_id, operation, tone, text, model, created_at) "
         "VALUES ('r', 't', 'o', 't', 'x', 'm', 'c')");
    answer({{"t", status}});
    ASSERT_TRUE(push());
    const bool accepted = std::string(status) == "ok" || std::string(status) == "stale";
    EXPECT_EQ(queued("t"), accepted ? 0 : 1);
    EXPECT_EQ(count("SELECT count(*) FROM history WHERE id = 't'"), accepted ? 0 : 1);
    EXPECT_EQ(count("SELECT count(*) FROM ai_results"), accepted ? 0 : 1);
    if (!accepted) {
      EXPECT_EQ(attempts("t"), 1);
      // The service's status is kept word for word, including one that is not recognised.
      EXPECT_EQ(query_text(db_, "SELECT last_error FROM sync_queue"), status);
      EXPECT_EQ(query_text(db_, "SELECT next_attempt_at FROM sync_queue"), "2026-05-28T00:00:05.000Z");
    }
  }
}

TEST_F(PushTest, AnEditWhileTheBatchIsOutKeepsTheRowQueuedForTheNextCycle) {
  add_queued("a");
  // The edit lands after the batch was read but before its result is applied, so the "ok" that
  // follows speaks for the older text only.
  api_.during_batch = [this]() -> runtime::Task<void> {
    auto edit = [](SQLite::Database& c) -> std::expected<void, db::DbError> {
      c.exec("UPDATE history SET updated_at = '2026-05-28T00:00:01.000Z', processed_text = 'edited' WHERE id = 'a'");
      history::enqueue_history_sync(c, "a", history::SyncOp::Upsert, "2026-05-28T00:00:01.000Z");
      return {};
    };
    (void)co_await db_.call(std::move(edit));
  };
  ASSERT_TRUE(push());
  // The edit is stamped 00:00:01 and this cycle's time is 00:00:00, so the row is not sent a
  // second time within the same push.
  EXPECT_EQ(api_.batches.size(), 1u);
  // Had the result marked the row synced and removed its entry, the edited text would never be
  // uploaded.
  EXPECT_EQ(status_of("a"), "pending");
  EXPECT_EQ(queued("a"), 1);
}

TEST_F(PushTest, AFailedUploadBacksTheBatchOff) {
  struct Case {
    std::int64_t attempts_before;
    const char* next_attempt_at;
  };
  // The delay depends on the attempts made before: 5 s, 30 s, 2 min, 10 min, then 1 h, which also
  // holds for any higher count, as the row with 9 shows. All six rows travel in one batch, yet
  // each is backed off by its own count.
  const std::vector<Case> table{{0, "2026-05-28T00:00:05.000Z"}, {1, "2026-05-28T00:00:30.000Z"},
                                {2, "2026-05-28T00:02:00.000Z"}, {3, "2026-05-28T00:10:00.000Z"},
                                {4, "2026-05-28T01:00:00.000Z"}, {9, "2026-05-28T01:00:00.000Z"}};
  for (const auto& row : table) {
    const std::string id = "h" + std::to_string(row.attempts_before);
    add({.id = id});
    queue(id, "upsert", row.attempts_before);
  }
  api_.on_batch = [](const auto&) { return FakeSyncApi::BatchReply(std::unexpected(SyncError::offline())); };
  EXPECT_EQ(push().error(), SyncError::offline());
  EXPECT_EQ(api_.batches.size(), 1u);
  for (const auto& row : table) {
    const std::string id = "h" + std::to_string(row.attempts_before);
    EXPECT_EQ(attempts(id), row.attempts_before + 1) << id;
    EXPECT_EQ(query_text(db_, "SELECT next_attempt_at FROM sync_queue WHERE entity_id = '" + id + "'"),
              row.next_attempt_at)
        << id;
    EXPECT_EQ(query_text(db_, "SELECT last_error FROM sync_queue WHERE entity_id = '" + id + "'"), "offline");
    // Being offline says nothing against the rows themselves, so they stay pending, unlike a row
    // the service turned down, which is shown as failed.
    EXPECT_EQ(status_of(id), "pending");
  }
}

TEST_F(PushTest, ARefusedBatchIsSplitUntilTheRefusedItemStandsAlone) {
  struct Case {
    const char* name;
    std::set<std::string> refused;  // a batch holding one of these is refused
    // Halving five items down to single ones takes at most nine requests: five single items plus
    // the four groups above them. "two" already reaches that, as h0 and h4 sit in different halves
    // and every group on the way to them is refused.
    std::size_t requests;
  };
  const std::vector<Case> cases{
      // [h0..h4] -> [h0 h1] ok, [h2 h3 h4] -> [h2] ok, [h3 h4] -> [h3] alone, [h4] ok
      {"one", {"h3"}, 7},
      {"two", {"h0", "h4"}, 9},
      {"all", {"h0", "h1", "h2", "h3", "h4"}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue;");
    api_.batches.clear();
    for (int i = 0; i < 5; ++i) add_queued("h" + std::to_string(i));
    api_.on_batch = [&c](const std::vector<GenericJson>& items) {
      for (const auto& item : items) {
        if (c.refused.contains(FakeSyncApi::item_id(item)))
          return FakeSyncApi::BatchReply(std::unexpected(SyncError::failed("INVALID_ITEM")));
      }
      return FakeSyncApi::BatchReply(FakeSyncApi::answer_all(items, "ok"));
    };
    // Once a refusal is narrowed down to single rows it is settled on those rows, so the push
    // itself succeeds and the others are not held back.
    ASSERT_TRUE(push());
    EXPECT_EQ(api_.batches.size(), c.requests);
    for (int i = 0; i < 5; ++i) {
      const std::string id = "h" + std::to_string(i);
      if (c.refused.contains(id)) {
        EXPECT_EQ(status_of(id), "failed") << id;
        EXPECT_EQ(attempts(id), 1) << id;
        EXPECT_EQ(query_text(db_, "SELECT last_error FROM sync_queue WHERE entity_id = '" + id + "'"),
                  "sync failed: INVALID_ITEM");
      } else {
        EXPECT_EQ(status_of(id), "synced") << id;
        EXPECT_EQ(queued(id), 0) << id;
      }
    }
  }
}

TEST_F(PushTest, AnUnreachableServiceWhileARefusalIsSplitBacksTheBatchOff) {
  for (int i = 0; i < 4; ++i) add_queued("h" + std::to_string(i));
  // The full batch of four is refused, which starts the split; the first half then finds the
  // service unreachable.
  api_.on_batch = [](const std::vector<GenericJson>& items) {
    if (items.size() == 4) return FakeSyncApi::BatchReply(std::unexpected(SyncError::failed("INVALID_ITEM")));
    return FakeSyncApi::BatchReply(std::unexpected(SyncError::offline()));
  };
  EXPECT_EQ(push().error(), SyncError::offline());
  // The second half is not tried, since it would only meet the same outage.
  EXPECT_EQ(api_.batches.size(), 2u);
  // All four rows are backed off, not just the two in the failed request, and the error recorded
  // is the outage instead of the refusal that began the split.
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue WHERE attempts = 1 AND last_error = 'offline'"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status = 'pending'"), 4);
}


// One offline reply ends the push. The 50 rows that were sent are backed off, while the other 10
// were never offered, so they keep attempts 0 and stay due for the next cycle.
TEST_F(PushTest, AFailedBatchLeavesTheRowsAfterItForTheNextCycle) {
  for (int i = 0; i < 60; ++i) add_queued(fmt::format("h{:03}", i));
  api_.on_batch = [](const auto&) { return FakeSyncApi::BatchReply(std::unexpected(SyncError::offline())); };
  EXPECT_FALSE(push());
  EXPECT_EQ(api_.batches.size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue WHERE attempts = 1"), 50);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue WHERE attempts = 0"), 10);
}

TEST_F(PushTest, ARefusalSwitchesCloudHistoryOffLocally) {
  add_queued("a");
  add_queued("t", "delete");
  add({.id = "s", .sync_status = "synced"});
  exec(db_, "INSERT INTO kv (key, value) VALUES ('sync.cursor', 'c1')");
  // Cloud history is refused for the account, not for single rows, so this error is neither split
  // nor backed off: the whole local store is switched over.
  api_.on_batch = [](const auto&) {
    return FakeSyncApi::BatchReply(std::unexpected(SyncError::cloud_history_off()));
  };
  EXPECT_EQ(push().error(), SyncError::cloud_history_off());
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status <> 'local_only'"), 0);
  // Three rows went in. "a" and "s" stay as local_only; "t", whose delete was still waiting, is
  // removed, as no service remains to be told of it.
  EXPECT_EQ(count("SELECT count(*) FROM history"), 2);
  // Without a cursor, a later pull begins with the whole feed instead of continuing from before
  // the switch.
  EXPECT_EQ(cursor(), "<none>");
}

TEST_F(PushTest, SwitchedOffWhileABatchIsOutTheResultsWriteNothing) {
  add_queued("a");
  api_.during_batch = [this]() -> runtime::Task<void> {
    (void)co_await set_cloud_history_local(db_, false, clock_);
  };
  // The service took the batch, yet the push reports the switch. Applying the result would have
  // marked "a" synced after it had become local_only.
  EXPECT_EQ(push().error(), SyncError::cloud_history_off());
  EXPECT_EQ(status_of("a"), "local_only");
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);

  // Failed uploads write no back-off either.
  exec(db_, "UPDATE history SET sync_status = 'pending'");
  queue("a");
  api_.on_batch = [](const auto&) { return FakeSyncApi::BatchReply(std::unexpected(SyncError::offline())); };
  // Switched on this time, and the outcome is the same: what counts is that the setting changed
  // after the epoch was read, not which way it changed.
  api_.during_batch = [this]() -> runtime::Task<void> {
    (void)co_await set_cloud_history_local(db_, true, clock_);
  };
  // The switch takes precedence over the upload's own error, so the caller sees cloud_history_off
  // and not offline.
  EXPECT_EQ(push().error(), SyncError::cloud_history_off());
  // The queue entry is untouched: no attempt is counted and no error recorded for a batch that
  // belongs to the time before the switch.
  EXPECT_EQ(attempts("a"), 0);
  EXPECT_EQ(query_text(db_, "SELECT last_error FROM sync_queue"), "");
}

}  // namespace
}  // namespace tv::sync::testing
