#include "log/log.hpp"
#include "support/store_fixture.hpp"
#include "usage/record.hpp"

#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

namespace tv::usage {
namespace {

constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01
constexpr std::int64_t kHour = 3'600'000;

class RecordDictationTest : public tv::testing::StoreTest {
 protected:
  std::vector<DictationRecord> records() {
    return log_.with_data([](const UsageLogData& d) { return d.records; });
  }
  // The insert runs in the background: waits (bounded) until `rows` are stored.
  std::int64_t stored_rows(std::int64_t rows) {
    std::int64_t seen = 0;
    for (int i = 0; i < 500 && (seen = query_int(db_, "SELECT count(*) FROM dictation_log")) < rows; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }

  db::Db db_ = open_db();
  UsageLog log_{{}};
  runtime::ManualClock clock_{kNow};
};

TEST_F(RecordDictationTest, ClockSetBackKeepsTheLatestStampAndTheRowIsStored) {
  record_dictation(runtime_.executor(), log_, db_, clock_, 5'000'000'000, 1500);
  clock_.set_ms(kNow - kHour);
  record_dictation(runtime_.executor(), log_, db_, clock_, 3, 700);
  EXPECT_THAT(records(),
              ::testing::ElementsAre(DictationRecord{kNow, 1500, 4294967295u}, DictationRecord{kNow, 700, 3}));
  EXPECT_EQ(log_.with_data([](const UsageLogData& d) { return d.latest_at_ms; }), kNow);
  ASSERT_EQ(stored_rows(2), 2);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM dictation_log WHERE at_ms = " + std::to_string(kNow) +
                               " AND words IN (4294967295, 3)"),
            2);
}

TEST_F(RecordDictationTest, FailedInsertIsLoggedAndStillCounted) {
  std::ostringstream out;
  log::install(log::Settings{log::choose_filter("error"), false},
               std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  exec(db_, "DROP TABLE dictation_log");
  record_dictation(runtime_.executor(), log_, db_, clock_, 4, 100);
  EXPECT_EQ(records().size(), 1u);
  for (int i = 0; i < 500 && out.str().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_THAT(out.str(), ::testing::AllOf(::testing::HasSubstr("could not save the dictation count"),
                                          ::testing::HasSubstr("taviren_voice_lib::usage"),
                                          ::testing::HasSubstr("dictation_log")));
  log::install(log::Settings{log::Filter(), false});
}

}  // namespace
}  // namespace tv::usage
