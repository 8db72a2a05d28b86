#include "telemetry/event.hpp"
#include "telemetry/queue.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

namespace tv::telemetry {
namespace {

class TelemetryQueueTest : public ::testing::Test {
 protected:
  TelemetryQueueTest() : db_(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    db_.exec(
        "CREATE TABLE telemetry_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL,"
        " created_at TEXT NOT NULL)");
  }

  struct Row {
    std::string payload;
    std::string created_at;
  };
  std::vector<Row> rows() {
    std::vector<Row> out;
    SQLite::Statement q(db_, "SELECT payload, created_at FROM telemetry_queue ORDER BY id");
    while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    return out;
  }

  SQLite::Database db_;
};

TEST_F(TelemetryQueueTest, ErrorEventIsStoredCompactInKeyOrder) {
  runtime::ManualClock clock(1'700'000'000'123);
  ASSERT_TRUE(queue_telemetry(db_, error_event("no-speech", clock), clock));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  std::regex shape(
      R"(\{"id":"[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","name":"dictation.error",)"
      R"("props":\{"code":"no-speech"\},"ts":"2023-11-14T22:13:20.123Z"\})");
  EXPECT_TRUE(std::regex_match(stored[0].payload, shape)) << stored[0].payload;
  EXPECT_EQ(stored[0].created_at, "2023-11-14T22:13:20.123Z");
}

TEST_F(TelemetryQueueTest, ClockBeforeTheEpochCountsAsTheEpoch) {
  runtime::ManualClock clock(-5000);
  ASSERT_TRUE(queue_telemetry(db_, error_event("other", clock), clock));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(stored[0].payload)["ts"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(stored[0].created_at, "1970-01-01T00:00:00.000Z");
}

TEST_F(TelemetryQueueTest, EveryEventGetsItsOwnIdAndRow) {
  runtime::ManualClock clock(1000);
  ASSERT_TRUE(queue_telemetry(db_, error_event("network", clock), clock));
  ASSERT_TRUE(queue_telemetry(db_, error_event("network", clock), clock));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(nlohmann::json::parse(stored[0].payload)["id"], nlohmann::json::parse(stored[1].payload)["id"]);
}

TEST_F(TelemetryQueueTest, MissingTableIsReportedNotThrown) {
  db_.exec("DROP TABLE telemetry_queue");
  runtime::ManualClock clock(0);
  auto result = queue_telemetry(db_, error_event("other", clock), clock);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("telemetry_queue"), std::string::npos);
}

TEST(TelemetryEvent, PropsKeepByteOrderOfKeys) {
  nlohmann::json props = {
      {"words", 3}, {"engine", "google-direct"}, {"speechMs", 10}, {"mode", "FREE"}, {"fallback", "connect"}};
  auto text = build_event("transcription", props, 0)["props"].dump();
  EXPECT_EQ(text, R"({"engine":"google-direct","fallback":"connect","mode":"FREE","speechMs":10,"words":3})");
}

}  // namespace
}  // namespace tv::telemetry
