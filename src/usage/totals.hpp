#pragma once
// The figures the pages show: the dictations of the local day and of the last
// 30 local days.

#include "usage/usage_log.hpp"

#include <cstdint>
#include <span>

namespace tv::usage {

struct UsageTotals {
  std::uint32_t dictations = 0;
  std::uint64_t words = 0;
  std::uint64_t speech_seconds = 0;  // the summed speech_ms, rounded down to seconds

  bool operator==(const UsageTotals&) const = default;
};

// The records stamped in [start_ms, now_ms], both ends included.
UsageTotals usage_totals(std::span<const DictationRecord> records, std::int64_t start_ms, std::int64_t now_ms);

// The UTC instant of the last local midnight (local time = UTC + offset).
std::int64_t today_start(std::int64_t now_ms, std::int32_t offset_minutes);
// The local midnight 29 days before today's: "recent" spans 30 local days.
inline std::int64_t recent_start(std::int64_t today_start_ms) { return today_start_ms - 2'505'600'000; }

struct UsageFigures {
  UsageTotals today;
  UsageTotals recent;
};

// Both windows measured from the log clock, under the log's mutex.
UsageFigures usage_figures(const UsageLog& log, std::int64_t wall_clock_ms, std::int32_t offset_minutes);

}  // namespace tv::usage
