// The dictation log as the program reads it at start from "voice.db".
#include "usage/usage_log.hpp"

#include "support/store_fixture.hpp"

#include <gmock/gmock.h>

namespace tv::usage {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01

class LoadUsageTest : public tv::testing::StoreTest {
 protected:
  std::expected<std::shared_ptr<UsageLog>, db::DbError> load() { return run(load_usage(open_db(), kNow)); }
};

TEST_F(LoadUsageTest, AFreshStoreHoldsNoDictations) {
  auto usage = load();
  ASSERT_TRUE(usage.has_value()) << usage.error().message;
  EXPECT_TRUE((*usage)->with_data([](const UsageLogData& d) { return d.records.empty(); }));
}

TEST_F(LoadUsageTest, DictationLogKeepsFortyDaysInTimeOrder) {
  {
    db::Db db = open_db();
    exec(db,
         "INSERT INTO dictation_log (at_ms, words, speech_ms) VALUES "
         "(" +
             std::to_string(kNow - 39 * kDay) +
             ", 12, 3000), "
             "(" +
             std::to_string(kNow - 41 * kDay) +
             ", 5, 1000), "
             "(" +
             std::to_string(kNow - 40 * kDay) +
             ", 7, 2000), "  // exactly at the cut-off: kept
             "(" +
             std::to_string(kNow - kDay) + ", -3, -40)");  // negatives read as 0
  }
  auto usage = load();
  ASSERT_TRUE(usage.has_value()) << usage.error().message;
  const auto [records, latest] = (*usage)->with_data(
      [](const UsageLogData& d) { return std::pair(d.records, d.latest_at_ms); });
  EXPECT_THAT(records, ::testing::ElementsAre(DictationRecord{kNow - 40 * kDay, 2000, 7},
                                              DictationRecord{kNow - 39 * kDay, 3000, 12},
                                              DictationRecord{kNow - kDay, 0, 0}));
  EXPECT_EQ(latest, kNow - kDay);
  EXPECT_EQ(query_int(open_db(), "SELECT count(*) FROM dictation_log"), 3);
}

TEST_F(LoadUsageTest, RowsFarAheadOfTheClockStayStoredButDoNotHoldTheLogClock) {
  constexpr std::int64_t kHour = 3'600'000;
  {
    db::Db db = open_db();
    exec(db,
         "INSERT INTO dictation_log (at_ms, words, speech_ms) VALUES "
         "(" +
             std::to_string(kNow + 7 * kDay) +
             ", 1, 1), "  // a week ahead: left out
             "(" +
             std::to_string(kNow + kHour) + ", 5000000000, 9)");  // an hour ahead: loaded
  }
  auto usage = load();
  ASSERT_TRUE(usage.has_value()) << usage.error().message;
  const auto [records, latest] = (*usage)->with_data(
      [](const UsageLogData& d) { return std::pair(d.records, d.latest_at_ms); });
  EXPECT_THAT(records, ::testing::ElementsAre(DictationRecord{kNow + kHour, 9, 4294967295u}));
  EXPECT_EQ(latest, kNow + kHour);
  EXPECT_EQ(query_int(open_db(), "SELECT count(*) FROM dictation_log"), 2);
}

TEST_F(LoadUsageTest, AnUnreadableRowFailsTheLoad) {
  {
    db::Db db = open_db();
    exec(db, "INSERT INTO dictation_log (at_ms, words, speech_ms) VALUES (1767225600000, 'many', 1)");
  }
  auto unreadable_log = load();
  ASSERT_FALSE(unreadable_log.has_value());
  EXPECT_THAT(unreadable_log.error().message, ::testing::HasSubstr("words"));
}

}  // namespace
}  // namespace tv::usage
