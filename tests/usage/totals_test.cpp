#include "usage/totals.hpp"

#include <gtest/gtest.h>

namespace tv::usage {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
// 2026-03-10 20:00:00 UTC.
constexpr std::int64_t kEvening = 1'773'172'800'000;
constexpr std::int64_t kUtcMidnight = kEvening - 20 * kHour;

TEST(TodayStart, IsTheLastLocalMidnightForOffsetsEitherSide) {
  struct Case {
    std::int64_t now;
    std::int32_t offset_minutes;
    std::int64_t expected;
  };
  const Case cases[] = {
      {kEvening, 0, kUtcMidnight},
      {kEvening, 480, kUtcMidnight + 16 * kHour},  // local 04:00 next day: midnight was 16:00 UTC
      {kEvening, -300, kUtcMidnight + 5 * kHour},  // local 15:00: midnight was 05:00 UTC
      {kUtcMidnight, 0, kUtcMidnight},             // exactly at midnight
      {kUtcMidnight - 1, 0, kUtcMidnight - kDay},
      {-1, 0, -kDay},                  // before the epoch rounds down, not towards 0
      {2 * kHour, -300, -19 * kHour},  // a negative local time
  };
  for (const auto& c : cases) {
    EXPECT_EQ(today_start(c.now, c.offset_minutes), c.expected) << c.now << " " << c.offset_minutes;
  }
  EXPECT_EQ(recent_start(kUtcMidnight), kUtcMidnight - 29 * kDay);
}

TEST(UsageFigures, WindowEdgesAreIncludedAndTheRestLeftOut) {
  const std::int64_t today = kUtcMidnight + 16 * kHour;  // offset +480 at kEvening
  const std::int64_t recent = today - 29 * kDay;
  UsageLog log({
      {.at_ms = recent - 1, .speech_ms = 5000, .words = 100},  // outside both
      {.at_ms = recent, .speech_ms = 999, .words = 1},         // recent only, at its very start
      {.at_ms = today - 1, .speech_ms = 1, .words = 2},        // recent only
      {.at_ms = today, .speech_ms = 999, .words = 3},          // today, at its very start
      {.at_ms = kEvening, .speech_ms = 1, .words = 4},         // today, at `now`
  });
  const auto figures = usage_figures(log, kEvening, 480);
  EXPECT_EQ(figures.today, (UsageTotals{.dictations = 2, .words = 7, .speech_seconds = 1}));
  EXPECT_EQ(figures.recent, (UsageTotals{.dictations = 4, .words = 10, .speech_seconds = 2}));
}

TEST(UsageFigures, SpeechSecondsRoundDownAndAnEmptyLogGivesZeros) {
  EXPECT_EQ(
      usage_totals(std::vector<DictationRecord>{{.at_ms = 0, .speech_ms = 999, .words = 0}}, 0, 0).speech_seconds,
      0u);
  EXPECT_EQ(
      usage_totals(std::vector<DictationRecord>{{.at_ms = 0, .speech_ms = 1000, .words = 0}}, 0, 0).speech_seconds,
      1u);
  const auto empty = usage_figures(UsageLog({}), kEvening, -300);
  EXPECT_EQ(empty.today, UsageTotals{});
  EXPECT_EQ(empty.recent, UsageTotals{});
}

TEST(UsageFigures, MeasuredFromTheLatestRecordWhenTheClockIsBehindIt) {
  // The wall clock set back an hour: the record an hour "ahead" is today's.
  UsageLog log({{.at_ms = kEvening, .speech_ms = 0, .words = 5}});
  const auto figures = usage_figures(log, kEvening - kHour, 0);
  EXPECT_EQ(figures.today.words, 5u);
}

}  // namespace
}  // namespace tv::usage
