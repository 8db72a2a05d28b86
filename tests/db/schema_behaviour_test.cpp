#include "support/store_fixture.hpp"

#include <gmock/gmock.h>

namespace tv::db {
namespace {

class SchemaBehaviourTest : public tv::testing::StoreTest {
 protected:
  void SetUp() override {
    db_ = open_db();
    exec(db_,
         "INSERT INTO history (id, created_at, updated_at, mode, original_text, processed_text, "
         "stt_engine, word_count) VALUES "
         "('a', 't', 't', 'FREE', 'өглөөний цай', NULL, 'google-direct', 2), "
         "('b', 't', 't', 'AI', 'rough draft', 'polished letter', 'google-cloud', 2)");
  }

  std::string matches(const std::string& expression) {
    return query_text(db_,
                      "SELECT coalesce(group_concat(h.id, ','), '') FROM history h JOIN history_fts f "
                      "ON f.rowid = h.rowid WHERE history_fts MATCH '" +
                          expression + "'");
  }

  Db db_ = open_db();
};

TEST_F(SchemaBehaviourTest, FullTextIndexFollowsEveryChange) {
  EXPECT_EQ(matches("цай"), "a");  // NULL processed text: found by the dictated words
  EXPECT_EQ(matches("polished"), "b");

  exec(db_, "UPDATE history SET processed_text = 'final memo' WHERE id = 'b'");
  EXPECT_EQ(matches("memo"), "b");
  EXPECT_EQ(matches("polished"), "");
  EXPECT_EQ(matches("rough"), "b");

  exec(db_, "UPDATE history SET processed_text = NULL WHERE id = 'b'");
  EXPECT_EQ(matches("memo"), "");

  exec(db_, "DELETE FROM history WHERE id = 'a'");
  EXPECT_EQ(matches("цай"), "");
  // The index stays consistent with its content table.
  exec(db_, "INSERT INTO history_fts(history_fts, rank) VALUES ('integrity-check', 1)");
}

TEST_F(SchemaBehaviourTest, DeletingARowDeletesItsAiResults) {
  exec(db_,
       "INSERT INTO ai_results (id, history_id, operation, tone, text, model, created_at) VALUES "
       "('r1', 'b', 'rewrite', 'formal', 'x', 'm', 't'), ('r2', 'b', 'summary', 'casual', 'y', 'm', 't'), "
       "('r3', 'a', 'rewrite', 'formal', 'z', 'm', 't')");
  exec(db_, "DELETE FROM history WHERE id = 'b'");
  EXPECT_EQ(query_text(db_, "SELECT group_concat(id) FROM ai_results"), "r3");
}

TEST_F(SchemaBehaviourTest, SyncQueueHoldsOneEntryPerRowAndOperation) {
  exec(db_,
       "INSERT INTO sync_queue (entity, entity_id, op, next_attempt_at) VALUES ('history', 'a', 'upsert', 't')");
  exec(db_,
       "INSERT INTO sync_queue (entity, entity_id, op, next_attempt_at) VALUES ('history', 'a', 'delete', 't')");
  EXPECT_THROW(
      exec(db_,
           "INSERT INTO sync_queue (entity, entity_id, op, next_attempt_at) VALUES ('history', 'a', 'upsert', 'u')"),
      std::runtime_error);
}

}  // namespace
}  // namespace tv::db
