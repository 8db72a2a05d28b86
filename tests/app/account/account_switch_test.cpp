// The account-switch clear on a real "voice.db".
#include "app/account/account_switch.hpp"
#include "sync/account_data.hpp"
#include "support/store_fixture.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

namespace {

class AccountSwitchTest : public tv::testing::StoreTest {
 protected:
  AccountSwitchTest() : db_(open_db()) {
    exec(db_,
         "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, word_count) "
         "VALUES ('h1', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 'FREE', 'сайн байна уу', "
         "'google-direct', 3), "
         "('h2', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z', 'AI', 'hello', 'google-cloud', 1)");
    exec(db_,
         "INSERT INTO ai_results (id, history_id, operation, tone, text, model, created_at) "
         "VALUES ('r1', 'h2', 'rewrite', 'formal', 'Hello.', 'm', '2026-01-02T00:00:00.000Z')");
    exec(db_,
         "INSERT INTO sync_queue (entity, entity_id, op, next_attempt_at) "
         "VALUES ('transcription', 'h1', 'upsert', '2026-01-01T00:00:00.000Z')");
    exec(db_, "INSERT INTO telemetry_queue (payload, created_at) VALUES ('{}', '2026-01-01T00:00:00.000Z')");
    exec(db_, "INSERT INTO kv (key, value) VALUES ('sync.cursor', 'c-17'), ('other', 'stays')");
    exec(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES ('app', '{}')");
  }

  std::int64_t rows(const std::string& table) { return query_int(db_, "SELECT count(*) FROM " + table); }

  tv::db::Db db_;
  std::shared_ptr<tv::events::RecordingEmitter> emitter_ = std::make_shared<tv::events::RecordingEmitter>();
};

TEST_F(AccountSwitchTest, ClearsTheAccountsDataAndAnnouncesIt) {
  auto hook = tv::app::account::on_account_switch(db_, emitter_);
  EXPECT_TRUE(run(hook()));
  EXPECT_EQ(rows("history"), 0);
  EXPECT_EQ(rows("ai_results"), 0);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM history_fts WHERE history_fts MATCH 'hello'"), 0);
  EXPECT_EQ(rows("sync_queue"), 0);
  EXPECT_EQ(rows("telemetry_queue"), 0);
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'sync.cursor'"), "<none>");
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'other'"), "stays");
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'sync.epoch'"), "1");
  EXPECT_EQ(rows("settings"), 1);

  auto sent = emitter_->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "history://changed");
  EXPECT_TRUE(sent[0].payload.is_null());
}

TEST_F(AccountSwitchTest, AFailingStatementLeavesEverythingInPlace) {
  // The third statement fails after the first two have run inside the transaction.
  exec(db_, "CREATE TRIGGER keep_queue BEFORE DELETE ON telemetry_queue BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto hook = tv::app::account::on_account_switch(db_, emitter_);
  EXPECT_FALSE(run(hook()));
  EXPECT_EQ(rows("history"), 2);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM history_fts WHERE history_fts MATCH 'hello'"), 1);
  EXPECT_EQ(rows("sync_queue"), 1);
  EXPECT_EQ(rows("telemetry_queue"), 1);
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'sync.cursor'"), "c-17");
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'sync.epoch'"), "<none>");
  EXPECT_TRUE(emitter_->sent().empty()) << "nothing announced";

  auto cleared = run(tv::sync::clear_account_data(db_));
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(tv::db::error_text(cleared.error()), "kept");
  // The connection is usable again: no transaction was left open.
  exec(db_, "DROP TRIGGER keep_queue");
  EXPECT_TRUE(run(hook()));
  EXPECT_EQ(rows("telemetry_queue"), 0);
}

}  // namespace
