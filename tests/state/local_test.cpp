#include "settings/store.hpp"
#include "state/local.hpp"
#include "support/store_fixture.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tv::state {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01

class InitStateDbTest : public tv::testing::StoreTest {
 protected:
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(kNow);

  std::expected<std::shared_ptr<Local>, db::DbError> init() { return init_state_db(runtime_, dir_, clock_); }
};

TEST_F(InitStateDbTest, FreshDirectoryStartsWithDefaults) {
  auto local = init();
  ASSERT_TRUE(local.has_value()) << local.error().message;
  EXPECT_EQ((*local)->settings.get(), settings::Settings{});
  EXPECT_TRUE((*local)->usage->with_data([](const usage::UsageLogData& d) { return d.records.empty(); }));
  EXPECT_EQ((*local)->sync_status_watch.get(), sync::SyncStatus{});
  EXPECT_EQ(query_int((*local)->db, "PRAGMA user_version"), 3);
  struct stat info {};
  ASSERT_EQ(::stat(db_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InitStateDbTest, StoredSettingsAreLoadedAndUnreadableOnesReplacedByDefaults) {
  settings::Settings stored;
  stored.language = "en-US";
  stored.onboarded = true;
  {
    db::Db db = open_db();
    ASSERT_TRUE(run(settings::save_settings(db, stored)).has_value());
  }
  EXPECT_EQ((*init())->settings.get(), stored);

  {
    db::Db db = open_db();
    exec(db, "UPDATE settings SET value = '{\"tailMs\":\"long\"}'");
  }
  EXPECT_EQ((*init())->settings.get(), settings::Settings{});
}

TEST_F(InitStateDbTest, DictationLogKeepsFortyDaysInTimeOrder) {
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
  auto local = init();
  ASSERT_TRUE(local.has_value()) << local.error().message;
  const auto [records, latest] = (*local)->usage->with_data(
      [](const usage::UsageLogData& d) { return std::pair(d.records, d.latest_at_ms); });
  EXPECT_THAT(records, ::testing::ElementsAre(usage::DictationRecord{kNow - 40 * kDay, 2000, 7},
                                              usage::DictationRecord{kNow - 39 * kDay, 3000, 12},
                                              usage::DictationRecord{kNow - kDay, 0, 0}));
  EXPECT_EQ(latest, kNow - kDay);
  EXPECT_EQ(query_int((*local)->db, "SELECT count(*) FROM dictation_log"), 3);
}

TEST_F(InitStateDbTest, RowsFarAheadOfTheClockStayStoredButDoNotHoldTheLogClock) {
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
  auto local = init();
  ASSERT_TRUE(local.has_value()) << local.error().message;
  const auto [records, latest] = (*local)->usage->with_data(
      [](const usage::UsageLogData& d) { return std::pair(d.records, d.latest_at_ms); });
  EXPECT_THAT(records, ::testing::ElementsAre(usage::DictationRecord{kNow + kHour, 9, 4294967295u}));
  EXPECT_EQ(latest, kNow + kHour);
  EXPECT_EQ(query_int((*local)->db, "SELECT count(*) FROM dictation_log"), 2);
}

TEST_F(InitStateDbTest, FailuresOfOpeningOrTheLogFailTheStart) {
  {
    db::Db db = open_db();
    exec(db, "INSERT INTO dictation_log (at_ms, words, speech_ms) VALUES (1767225600000, 'many', 1)");
  }
  auto unreadable_log = init();
  ASSERT_FALSE(unreadable_log.has_value());
  EXPECT_THAT(unreadable_log.error().message, ::testing::HasSubstr("words"));

  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "voice.db");  // a directory where the file belongs
  auto unopenable = init();
  ASSERT_FALSE(unopenable.has_value());
  EXPECT_EQ(unopenable.error().kind, db::DbErrorKind::Sqlite);
}

}  // namespace
}  // namespace tv::state
