#pragma once
// The log of counted dictations, kept in memory and mirrored in `dictation_log`.

#include "db/db.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tv::usage {

struct DictationRecord {
  std::int64_t at_ms = 0;
  std::uint64_t speech_ms = 0;
  std::uint32_t words = 0;

  bool operator==(const DictationRecord&) const = default;
};

struct UsageLogData {
  std::vector<DictationRecord> records;  // in the order they were added
  std::int64_t latest_at_ms = 0;         // the largest at_ms so far; 0 when empty
};

// One mutex over both members, held only for an append or a scan.
class UsageLog {
 public:
  explicit UsageLog(std::vector<DictationRecord> loaded);

  // Runs `f(UsageLogData&)` under the log's mutex.
  template <class F>
  decltype(auto) with_data(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(data_);
  }
  template <class F>
  decltype(auto) with_data(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(data_));
  }

 private:
  mutable std::mutex mutex_;
  UsageLogData data_;
};

// Rows older than this are dropped when the log is loaded.
inline constexpr std::int64_t kUsageRetentionMs = 3'456'000'000;  // 40 days

// Rows stamped more than this after the wall clock are left out of the load.
inline constexpr std::int64_t kFutureToleranceMs = 86'400'000;  // one day

// Deletes the rows older than 40 days before `now_ms` and loads the rest up
// to a day ahead in `at_ms` order, in one database call; negative counts read
// as 0.
runtime::Task<std::expected<std::shared_ptr<UsageLog>, db::DbError>> load_usage(db::Db db, std::int64_t now_ms);

}  // namespace tv::usage
