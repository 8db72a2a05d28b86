#include "usage/totals.hpp"

#include <algorithm>

namespace tv::usage {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t floor_div(std::int64_t dividend, std::int64_t divisor) {
  const std::int64_t quotient = dividend / divisor;
  return (dividend % divisor != 0 && (dividend < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

UsageTotals usage_totals(std::span<const DictationRecord> records, std::int64_t start_ms, std::int64_t now_ms) {
  UsageTotals totals;
  std::uint64_t speech_ms = 0;
  for (const auto& record : records) {
    if (record.at_ms < start_ms || record.at_ms > now_ms) continue;
    ++totals.dictations;
    totals.words += record.words;
    speech_ms += record.speech_ms;
  }
  totals.speech_seconds = speech_ms / 1000;
  return totals;
}

std::int64_t today_start(std::int64_t now_ms, std::int32_t offset_minutes) {
  const std::int64_t offset_ms = static_cast<std::int64_t>(offset_minutes) * 60'000;
  return floor_div(now_ms + offset_ms, kDayMs) * kDayMs - offset_ms;
}

UsageFigures usage_figures(const UsageLog& log, std::int64_t wall_clock_ms, std::int32_t offset_minutes) {
  return log.with_data([&](const UsageLogData& data) {
    const std::int64_t now = std::max(wall_clock_ms, data.latest_at_ms);
    const std::int64_t today = today_start(now, offset_minutes);
    return UsageFigures{.today = usage_totals(data.records, today, now),
                        .recent = usage_totals(data.records, recent_start(today), now)};
  });
}

}  // namespace tv::usage
