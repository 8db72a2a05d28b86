/*
 * Exercises the telemetry queue on a real database: events are queued with a clock's time, loaded
 * as a batch and deleted by id. Loading leaves the rows in place, so a caller deletes the ids it
 * has dealt with and loads again for the rest. The tests cover the batch limit, payloads that
 * cannot be read, deletes that fail halfway, and the JSON stored for each kind of event.
 */
#include "support/store_fixture.hpp"
#include "telemetry/queue.hpp"

#include <gmock/gmock.h>

namespace tv::telemetry {
namespace {

class TelemetryBatchTest : public tv::testing::StoreTest {
 protected:
  void queue_rows(int count) {
    // The recursive query counts from 1 to count. In a fresh table the ids do the same, so n in
    // the payload equals the row's id.
    exec(db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                  ") INSERT INTO telemetry_queue (payload, created_at) SELECT '{\"n\":' || i || '}', 'x' FROM n");
  }
  std::vector<std::int64_t> ids(const std::vector<QueuedEvent>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
  }

  db::Db db_ = open_db();
};

TEST_F(TelemetryBatchTest, BatchIsTheHundredLowestIdsAndAnUnreadablePayloadIsNull) {
  queue_rows(119);
  // The broken row gets id 120, and id 2 is then removed. The hundred lowest ids are therefore 1
  // and 3 to 101, which shows that the batch counts rows and not an id range.
  exec(db_, "INSERT INTO telemetry_queue (payload, created_at) VALUES ('not json', 'x')");
  exec(db_, "DELETE FROM telemetry_queue WHERE id = 2");
  auto batch = run(load_telemetry_batch(db_));
  ASSERT_TRUE(batch) << batch.error().message;
  ASSERT_EQ(batch->size(), 100u);
  EXPECT_EQ(batch->front().id, 1);
  EXPECT_EQ(batch->at(1).id, 3);
  EXPECT_EQ(batch->back().id, 101);
  EXPECT_EQ(batch->front().payload, (json::Json{{"n", 1}}));

  ASSERT_TRUE(run(delete_telemetry_rows(db_, ids(*batch))));
  auto rest = run(load_telemetry_batch(db_));
  ASSERT_TRUE(rest);
  // Ids 102 to 120 remain, 19 rows. The broken one is loaded with a null payload instead of
  // failing the batch, so it cannot block the queue.
  ASSERT_EQ(rest->size(), 19u);
  EXPECT_EQ(rest->back().id, 120);
  EXPECT_TRUE(rest->back().payload.is_null());
}

TEST_F(TelemetryBatchTest, DeleteIsAllOrNone) {
  queue_rows(3);
  // A gone id and an empty list are no error.
  EXPECT_TRUE(run(delete_telemetry_rows(db_, {2, 99})));
  EXPECT_TRUE(run(delete_telemetry_rows(db_, {})));
  // Of three rows only id 2 is gone; the missing 99 did not stop its deletion.
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM telemetry_queue"), 2);

  // The trigger lets row 1 go but aborts at row 3. Two rows are left afterwards, so the deletion
  // of row 1 was undone along with the failure.
  exec(db_,
       "CREATE TRIGGER refuse BEFORE DELETE ON telemetry_queue WHEN old.id = 3 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto failed = run(delete_telemetry_rows(db_, {1, 3}));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, ::testing::HasSubstr("refused"));
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM telemetry_queue"), 2);
}

TEST_F(TelemetryBatchTest, TranscriptionPropsWithAndWithoutFallback) {
  // Five milliseconds before 1970: the expected times below show that a negative clock is stored
  // as zero, both in the payload and in created_at.
  auto clock = std::make_shared<const runtime::ManualClock>(-5);
  ASSERT_TRUE(run(queue_transcription_event(
      db_, clock, {.mode = "FREE", .words = 3, .speech_ms = 1200, .engine = "google-direct"})));
  ASSERT_TRUE(run(queue_transcription_event(
      db_, clock, {.mode = "AI", .words = 4, .speech_ms = 10, .engine = "google-direct", .fallback = "connect"})));
  auto batch = run(load_telemetry_batch(db_));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 2u);
  // Without a fallback the member is left out altogether, not written as null.
  EXPECT_EQ(batch->at(0).payload["props"].dump(),
            R"({"engine":"google-direct","mode":"FREE","speechMs":1200,"words":3})");
  EXPECT_EQ(batch->at(1).payload["props"].dump(),
            R"({"engine":"google-direct","fallback":"connect","mode":"AI","speechMs":10,"words":4})");
  EXPECT_EQ(batch->at(0).payload["ts"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(query_text(db_, "SELECT created_at FROM telemetry_queue LIMIT 1"), "1970-01-01T00:00:00.000Z");
}

TEST_F(TelemetryBatchTest, ErrorEventCarriesItsCodeOrTheStoresError) {
  auto clock = std::make_shared<const runtime::ManualClock>(1'700'000'000'123);
  ASSERT_TRUE(run(queue_error_event(db_, clock, "no-speech")));
  auto batch = run(load_telemetry_batch(db_));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ(batch->at(0).payload["name"], "dictation.error");
  EXPECT_EQ(batch->at(0).payload["props"].dump(), R"({"code":"no-speech"})");
  // The last three digits of the clock, 123, are kept as milliseconds.
  EXPECT_EQ(batch->at(0).payload["ts"], "2023-11-14T22:13:20.123Z");

  // Without its table the insert must fail, and the caller gets the database's own message.
  exec(db_, "DROP TABLE telemetry_queue");
  auto failed = run(queue_error_event(db_, clock, "network"));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, ::testing::HasSubstr("telemetry_queue"));
}

}  // namespace
}  // namespace tv::telemetry
