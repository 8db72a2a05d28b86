/*
 * Lets sync tests set up local rows in one line and read back what a step left behind. The add and
 * queue helpers write history, sync_queue and ai_results through db_, the code under test then
 * works on the same database with api_, clock_ and context_, and the small readers fetch a status,
 * count, epoch or cursor for the checks. A write that fails in add throws through check, so a
 * broken setup stops the test instead of skewing its result.
 */
#pragma once
// A real "voice.db", a manual clock and a fake service for the sync's steps.

#include "support/store_fixture.hpp"
#include "support/fake_sync_api.hpp"
#include "sync/epoch.hpp"
#include "sync/sync_api.hpp"
#include "runtime/clock.hpp"

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

namespace tv::sync::testing {

// 2026-05-28T00:00:00.000Z
inline constexpr std::int64_t start_ms = 1'779'926'400'000;

class SyncTest : public tv::testing::StoreTest {
 protected:
  // With only an id given, this is a live row that still waits to be sent; deleted_at turns it
  // into a deleted one.
  struct Row {
    std::string id;
    std::string updated_at = "2026-01-01T00:00:00.000Z";
    std::string sync_status = "pending";
    std::optional<std::string> deleted_at{};
    std::string original = "сайн";
  };

  void add(const Row& row) {
    // The job keeps its own copy of the row, so it does not depend on the caller's reference while
    // the database runs it.
    auto job = [row](SQLite::Database& c) -> std::expected<void, db::DbError> {
      SQLite::Statement insert(c,
                               "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, "
                               "word_count, sync_status, deleted_at) VALUES (?1, '2026-01-01T00:00:00.000Z', ?2, "
                               "'FREE', ?3, 'google-cloud', 1, ?4, ?5)");
      insert.bind(1, row.id);
      insert.bind(2, row.updated_at);
      insert.bind(3, row.original);
      insert.bind(4, row.sync_status);
      // Binding an index without a value stores NULL, which marks the row as not deleted.
      if (row.deleted_at) insert.bind(5, *row.deleted_at);
      else insert.bind(5);
      insert.exec();
      return {};
    };
    check(run(db_.call(std::move(job))));
  }

  // A queue row due at `due` (default: long ago).
  void queue(const std::string& id, const std::string& op = "upsert", std::int64_t attempts = 0,
             const std::string& due = "2000-01-01T00:00:00.000Z") {
    // The values are pasted into the SQL, here and in add_ai_result, so an id must not contain a
    // single quote. add binds its values and has no such limit.
    exec(db_, "INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at) VALUES ('history', '" +
                  id + "', '" + op + "', " + std::to_string(attempts) + ", '" + due + "')");
  }

  // A queued delete gets a history row that is already marked as deleted, while any other op gets
  // a live one, so the two tables agree.
  void add_queued(const std::string& id, const std::string& op = "upsert") {
    add({.id = id,
         .deleted_at = op == "delete" ? std::optional<std::string>("2026-02-01T00:00:00.000Z") : std::nullopt});
    queue(id, op);
  }

  void add_ai_result(const std::string& id, const std::string& history_id, const std::string& created_at) {
    exec(db_, "INSERT INTO ai_results (id, history_id, operation, tone, text, model, created_at) VALUES ('" + id +
                  "', '" + history_id + "', 'rewrite', 'formal', 'text " + id + "', 'model-1', '" + created_at +
                  "')");
  }

  std::string status_of(const std::string& id) {
    return query_text(db_, "SELECT sync_status FROM history WHERE id = '" + id + "'");
  }
  std::int64_t count(const std::string& sql) { return query_int(db_, sql); }
  // A missing key reads as '0', so the epoch can be asked for before anything has stored one.
  SyncEpoch epoch() {
    return query_text(db_, "SELECT coalesce((SELECT value FROM kv WHERE key = 'sync.epoch'), '0')");
  }
  std::string cursor() { return query_text(db_, "SELECT value FROM kv WHERE key = 'sync.cursor'"); }

  static void check(const std::expected<void, db::DbError>& result) {
    if (!result) throw std::runtime_error(result.error().message);
  }

  db::Db db_ = open_db();
  runtime::ManualClock clock_{start_ms};
  FakeSyncApi api_;
  // These values come back as appVersion and platform in the records that are built.
  SyncContext context_{"0.3.1", "linux"};
};

}  // namespace tv::sync::testing
