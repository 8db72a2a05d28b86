/*
 * Checks what save_dictation writes for one dictation: the history row, its AI results, the search
 * entry and, with cloud history on, a sync_queue entry. The helpers dictation and result build the
 * input, save stores it and returns the new id, and column reads single values back. One time is
 * passed in and used for all timestamps, and a failure part way must leave none of the tables
 * changed. The last test calls enqueue_history_sync directly.
 */
#include "history/save.hpp"
#include "history/sync_queue.hpp"
#include "history_fixture.hpp"

#include <gmock/gmock.h>

namespace tv::history {
namespace {

// The year 2000 is a leap year only through the 400-year rule, so a date conversion without that
// rule would give March 1.
constexpr std::int64_t kLeapDay = 951782400000;  // 2000-02-29T00:00:00.000Z

// The one flag sets both selected and edited, so a chosen result reads back as "r2:1:1" and
// another as "r1:0:0".
NewAiResult result(std::string id, bool selected = false) {
  return NewAiResult{.id = std::move(id),
                     .operation = "rewrite",
                     .tone = "formal",
                     .text = "Сайн байна уу.",
                     .model = "m1",
                     .selected = selected,
                     .edited = selected};
}

NewDictation dictation(std::optional<AiOutcome> ai = std::nullopt) {
  return NewDictation{.original_text = "сайн байна уу",
                      .stt_engine = "google-cloud",
                      .language = "mn-MN",
                      .ai = std::move(ai),
                      .word_count = 3,
                      .audio_duration_ms = 1800};
}

class SaveDictationTest : public HistoryTest {
 protected:
  // Throws if saving fails, so tests can use the id at once. The test that expects a failure calls
  // save_dictation itself.
  std::string save(NewDictation d, bool cloud = false, std::int64_t now = kLeapDay) {
    auto id = run(save_dictation(db_, std::move(d), cloud, now));
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }

  // Puts the column name straight into the SQL and returns numbers as text, such as "3". The
  // marker <null> tells a missing value from an empty string.
  std::string column(const std::string& id, const std::string& name) {
    return query_text(db_, "SELECT coalesce(" + name + ", '<null>') FROM history WHERE id = '" + id + "'");
  }
};

TEST_F(SaveDictationTest, ModeAndProcessingFollowTheAiPart) {
  struct Case {
    const char* name;
    std::optional<AiOutcome> ai;
    const char* mode;
    const char* status;
    const char* processed;
    const char* operation;
    const char* model;
    const char* results;  // ids and selected flags of the ai_results rows, in insertion order
  };
  // The mode is AI as soon as there are results or a processed text, but the status is "done" only
  // with a processed text: r3 alone gives AI and "none". An AI part with neither is stored just
  // like no AI part.
  const std::vector<Case> cases{
      {"basic", std::nullopt, "FREE", "none", "<null>", "<null>", "<null>", ""},
      {"rewrite chosen",
       AiOutcome{.results = {result("r1"), result("r2", true)},
                 .processed_text = "Сайн байна уу.",
                 .operation = "rewrite",
                 .ai_model = "m1"},
       "AI", "done", "Сайн байна уу.", "rewrite", "m1", "r1:0:0,r2:1:1"},
      {"rewrites without a choice", AiOutcome{.results = {result("r3")}}, "AI", "none", "<null>", "<null>",
       "<null>", "r3:0:0"},
      {"empty AI part", AiOutcome{}, "FREE", "none", "<null>", "<null>", "<null>", ""},
      {"processed text without results", AiOutcome{.processed_text = "x"}, "AI", "done", "x", "<null>", "<null>",
       ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = save(dictation(k.ai));
    EXPECT_EQ(column(id, "mode"), k.mode);
    EXPECT_EQ(column(id, "processing_status"), k.status);
    EXPECT_EQ(column(id, "processed_text"), k.processed);
    EXPECT_EQ(column(id, "operation"), k.operation);
    EXPECT_EQ(column(id, "ai_model"), k.model);
    EXPECT_EQ(column(id, "original_text"), "сайн байна уу");
    EXPECT_EQ(column(id, "stt_engine"), "google-cloud");
    EXPECT_EQ(column(id, "word_count"), "3");
    EXPECT_EQ(column(id, "audio_duration_ms"), "1800");
    EXPECT_EQ(column(id, "target_app"), "<null>");
    EXPECT_EQ(column(id, "deleted_at"), "<null>");
    // All cases share one database, so the rows are narrowed to the new id. This is also why the
    // result ids differ from case to case.
    EXPECT_EQ(query_text(db_,
                         "SELECT coalesce(group_concat(id || ':' || selected || ':' || edited, ','), '') "
                         "FROM (SELECT * FROM ai_results WHERE history_id = '" +
                             id + "' ORDER BY rowid)"),
              k.results);
  }
}

TEST_F(SaveDictationTest, IdIsAVersion7Uuid) {
  const std::string id = save(dictation());
  // The 7 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
  // fourth marks the standard variant.
  EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  // Both dictations are saved with the same time, so the ids cannot differ through their timestamp
  // part.
  EXPECT_NE(save(dictation()), id);
}

TEST_F(SaveDictationTest, CloudHistoryQueuesTheRowWithOneTimeEverywhere) {
  const std::string id = save(dictation(AiOutcome{.results = {result("r1", true)}}), true);
  EXPECT_EQ(column(id, "sync_status"), "pending");
  EXPECT_EQ(column(id, "created_at"), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(column(id, "updated_at"), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(query_text(db_, "SELECT created_at FROM ai_results"), "2000-02-29T00:00:00.000Z");
  // The entry is due at the time of saving itself, with no attempts and no error, so it can be
  // sent at once.
  EXPECT_EQ(query_text(db_,
                       "SELECT entity || '|' || entity_id || '|' || op || '|' || attempts || '|' || "
                       "next_attempt_at || '|' || coalesce(last_error, 'NULL') FROM sync_queue"),
            "history|" + id + "|upsert|0|2000-02-29T00:00:00.000Z|NULL");

  const std::string local = save(dictation(), false);
  EXPECT_EQ(column(local, "sync_status"), "local_only");
  // Still the one entry from the cloud save above: a local-only dictation adds none.
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM sync_queue"), 1);
}

TEST_F(SaveDictationTest, TimeBeforeTheEpochCountsAsZero) {
  // Without the limit, -1 would fall in the last millisecond of 1969.
  EXPECT_EQ(column(save(dictation(), false, -1), "created_at"), "1970-01-01T00:00:00.000Z");
}

TEST_F(SaveDictationTest, LanguageIsStoredAsARecognitionTag) {
  // Surrounding white space is trimmed before the check. A value that does not have the form of a
  // tag, such as "english" or an empty string, is replaced by mn-MN, while a longer tag with
  // script and region is kept whole.
  for (const auto& [given, stored] : std::vector<std::pair<std::string, std::string>>{
           {" en-US \n", "en-US"}, {"english", "mn-MN"}, {"", "mn-MN"}, {"zh-Hant-TW", "zh-Hant-TW"}}) {
    NewDictation d = dictation();
    d.language = given;
    EXPECT_EQ(column(save(std::move(d)), "language"), stored) << given;
  }
}

TEST_F(SaveDictationTest, FailingAiResultLeavesNothingBehind) {
  // The second rewrite's insert fails.
  exec(db_,
       "CREATE TRIGGER second_fails BEFORE INSERT ON ai_results WHEN NEW.id = 'second' "
       "BEGIN SELECT RAISE(FAIL, 'disk full'); END");
  auto saved = run(
      save_dictation(db_, dictation(AiOutcome{.results = {result("first"), result("second")}}), true, kLeapDay));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(db::error_text(saved.error()), "disk full");
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM history"), 0);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM ai_results"), 0);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM sync_queue"), 0);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM history_fts WHERE history_fts MATCH 'сайн'"), 0);
  // The connection is usable afterwards.
  save(dictation());
}

TEST_F(SaveDictationTest, EnqueuingAgainResetsTheEntryAndKeepsItsPlace) {
  // The job copies its arguments and runs enqueue_history_sync on the connection that db_.call
  // supplies.
  const auto enqueue = [&](std::string id, SyncOp op, std::string now) {
    auto job = [=](SQLite::Database& c) -> std::expected<void, db::DbError> {
      enqueue_history_sync(c, id, op, now);
      return {};
    };
    ASSERT_TRUE(run(db_.call(std::move(job))).has_value());
  };
  enqueue("x", SyncOp::Upsert, "2026-01-01T00:00:00.000Z");
  enqueue("y", SyncOp::Upsert, "2026-01-01T00:00:00.000Z");
  // Makes x look like an entry that has failed and been put off, so that the next call has
  // something to reset.
  exec(
      db_,
      "UPDATE sync_queue SET attempts = 4, next_attempt_at = '2026-02-01T00:00:00.000Z', last_error = 'offline' WHERE entity_id = 'x'");
  enqueue("x", SyncOp::Upsert, "2026-01-05T00:00:00.000Z");
  // Operation and id together identify an entry, so the delete is added beside the upsert for x.
  // Enqueuing a delete does not remove the upsert by itself.
  enqueue("x", SyncOp::Delete, "2026-01-06T00:00:00.000Z");
  EXPECT_EQ(query_text(db_,
                       "SELECT group_concat(row, ',') FROM (SELECT entity_id || ':' || op || ':' || "
                       "attempts || ':' || next_attempt_at || ':' || coalesce(last_error, 'NULL') AS row "
                       "FROM sync_queue ORDER BY id)"),
            "x:upsert:0:2026-01-05T00:00:00.000Z:NULL,"
            "y:upsert:0:2026-01-01T00:00:00.000Z:NULL,"
            "x:delete:0:2026-01-06T00:00:00.000Z:NULL");
  // The first entry keeps id 1, so it was updated in place. Removing and inserting it again could
  // give it a higher id and move it behind y in the id order.
  EXPECT_EQ(query_text(db_, "SELECT id FROM sync_queue WHERE entity_id = 'x' AND op = 'upsert'"), "1");
}

}  // namespace
}  // namespace tv::history
