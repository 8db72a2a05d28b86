/*
 * Checks what the cloud history switch does inside the database: to row statuses, the sync queue,
 * AI results, the cursor and the epoch. The tests seed rows directly, make the switch, then read
 * the tables back. The last one covers the other way in, where an account's flag is seen turning
 * on and leads to the same queueing.
 */
#include "sync/cloud_history.hpp"

#include "db/transaction.hpp"
#include "sync/sync_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::sync::testing {
namespace {

class CloudHistoryTest : public SyncTest {
 protected:
  void set(bool on) { check(run(set_cloud_history_local(db_, on, clock_))); }
};

TEST_F(CloudHistoryTest, SwitchingOffForgetsEverythingQueuedOrRemembered) {
  for (const char* status : {"pending", "synced", "failed", "local_only"})
    add({.id = status, .sync_status = status});
  queue("pending");
  // t1 and t2 stand for rows already deleted here: each has a queued delete and an AI result but
  // no history row added. Their results must go with the queue, while r-kept stays because it
  // belongs to the live row "synced".
  for (const char* id : {"t1", "t2"}) {
    add_queued(id, "delete");
    add_ai_result(std::string("r-") + id, id, "c");
  }
  add_ai_result("r-kept", "synced", "c");
  exec(db_, "INSERT INTO kv (key, value) VALUES ('sync.cursor', 'c1'), ('other', 'x')");
  set(false);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM history"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status = 'local_only'"), 4);
  EXPECT_EQ(query_text(db_, "SELECT group_concat(id) FROM ai_results"), "r-kept");
  EXPECT_EQ(cursor(), "<none>");
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'other'"), "x");
}

TEST_F(CloudHistoryTest, SwitchingOnQueuesEveryLiveLocalOnlyRowOnce) {
  for (const char* status : {"synced", "failed", "local_only"}) add({.id = status, .sync_status = status});
  add({.id = "retried", .sync_status = "local_only"});
  // Left from earlier attempts: three tries, an error and a next try in 2030. Switching on has to
  // reset this entry, or the row would wait until then.
  exec(db_,
       "INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at, last_error) "
       "VALUES ('history', 'retried', 'upsert', 3, '2030-01-01T00:00:00.000Z', 'offline')");
  add({.id = "tomb", .sync_status = "local_only", .deleted_at = "2026-02-01T00:00:00.000Z"});
  set(true);
  EXPECT_EQ(
      query_text(db_,
                 "SELECT group_concat(id) FROM (SELECT id FROM history WHERE sync_status = 'pending' ORDER BY id)"),
      "local_only,retried");
  EXPECT_EQ(status_of("synced"), "synced");
  EXPECT_EQ(status_of("failed"), "failed");
  EXPECT_EQ(status_of("tomb"), "local_only");
  // Each queue row is folded into id:attempts:next_attempt_at:last_error, so
  // "retried:0:2026-05-28T00:00:00.000Z:-" shows the old failure forgotten and the 2030 delay
  // gone.
  EXPECT_EQ(query_text(db_,
                       "SELECT group_concat(entity_id || ':' || attempts || ':' || next_attempt_at || ':' || "
                       "coalesce(last_error, '-')) FROM (SELECT * FROM sync_queue ORDER BY entity_id)"),
            "local_only:0:2026-05-28T00:00:00.000Z:-,retried:0:2026-05-28T00:00:00.000Z:-");

  set(true);
  // Both rows are pending by now, no longer local_only, so switching on again finds nothing to
  // add.
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 2);
}

// The epoch moves by one per call, off as well as on, even though there is no row to change.
TEST_F(CloudHistoryTest, EverySwitchAdvancesTheSyncEpoch) {
  EXPECT_EQ(epoch(), "0");
  set(false);
  EXPECT_EQ(epoch(), "1");
  set(true);
  EXPECT_EQ(epoch(), "2");
}

// The trigger aborts the UPDATE on history. The queue entry and the epoch must both survive, so
// the switch has to take effect as a whole or not at all.
TEST_F(CloudHistoryTest, AFailedSwitchChangesNothing) {
  add({.id = "h", .sync_status = "synced"});
  queue("h");
  exec(db_, "CREATE TRIGGER refuse BEFORE UPDATE ON history BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto switched = run(set_cloud_history_local(db_, false, clock_));
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message, "refused");
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 1);
  EXPECT_EQ(epoch(), "0");
}

// Rows saved local-only while the account had cloud history off sync once
// the account shows it on, whoever switched it; another account's switch
// queues nothing.
TEST_F(CloudHistoryTest, TheAccountsFlagSeenTurningOnQueuesTheLocalOnlyRows) {
  struct Seen {
    std::string user;
    bool on;
    bool queues;
  };
  // The turns build on each other. u1 is seen off in turns 1 and 2, and u2's look in turn 3 does
  // not erase that, so u1 turning on in turn 4 queues. Turn 5 is on after on and queues nothing.
  const std::vector<Seen> turns{
      {"u1", true, false},  // on from the first look: nothing was seen off
      {"u1", false, false}, {"u1", false, false}, {"u2", true, false},  // another account
      {"u1", true, true},   {"u1", true, false},                        // once per turn to on
      {"u1", false, false}, {"u1", true, true},
  };
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const Seen& seen = turns[i];
    SCOPED_TRACE(i);
    // The rows are rebuilt for each turn; what carries over is the flag remembered for each
    // account.
    exec(db_, "DELETE FROM sync_queue; DELETE FROM history;");
    add({.id = "saved-while-off", .sync_status = "local_only"});
    auto job = [&seen](SQLite::Database& c) -> std::expected<bool, db::DbError> {
      return db::in_transaction(c, [&]() -> std::expected<bool, db::DbError> {
        return follow_account_cloud_history(c, seen.user, seen.on, "2026-05-28T00:00:00.000Z");
      });
    };
    EXPECT_EQ(run(db_.call(std::move(job))), seen.queues);
    EXPECT_EQ(status_of("saved-while-off"), seen.queues ? "pending" : "local_only");
    EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), seen.queues ? 1 : 0);
  }
}

}  // namespace
}  // namespace tv::sync::testing
