#include "usage/usage_log.hpp"

#include "db/columns.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <limits>

namespace tv::usage {

UsageLog::UsageLog(std::vector<DictationRecord> loaded) {
  for (const auto& record : loaded) {
    data_.latest_at_ms = std::max(data_.latest_at_ms, record.at_ms);
  }
  data_.records = std::move(loaded);
}

runtime::Task<std::expected<std::shared_ptr<UsageLog>, db::DbError>> load_usage(db::Db db, std::int64_t now_ms) {
  auto job = [cutoff = now_ms - kUsageRetentionMs, horizon = now_ms + kFutureToleranceMs](
                 SQLite::Database& connection) -> std::expected<std::vector<DictationRecord>, db::DbError> {
    SQLite::Statement prune(connection, "DELETE FROM dictation_log WHERE at_ms < ?1");
    prune.bind(1, static_cast<std::int64_t>(cutoff));
    prune.exec();

    // A row stamped while the clock ran far ahead would otherwise hold
    // the log clock at that time for every later dictation; it stays in
    // the table and loads once the clock has caught up.
    SQLite::Statement query(connection,
                            "SELECT at_ms, words, speech_ms FROM dictation_log WHERE at_ms <= ?1 ORDER BY at_ms");
    query.bind(1, static_cast<std::int64_t>(horizon));
    std::vector<DictationRecord> records;
    while (query.executeStep()) {
      const std::int64_t words = std::max<std::int64_t>(db::column_int64(query, 1), 0);
      const std::int64_t speech_ms = std::max<std::int64_t>(db::column_int64(query, 2), 0);
      records.push_back({
          .at_ms = db::column_int64(query, 0),
          .speech_ms = static_cast<std::uint64_t>(speech_ms),
          .words = static_cast<std::uint32_t>(
              std::min<std::int64_t>(words, std::numeric_limits<std::uint32_t>::max())),
      });
    }
    return records;
  };
  auto rows = co_await db.call(std::move(job));
  if (!rows) co_return std::unexpected(rows.error());
  co_return std::make_shared<UsageLog>(std::move(*rows));
}

}  // namespace tv::usage
