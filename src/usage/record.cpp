#include "usage/record.hpp"

#include "log/log.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <limits>

namespace tv::usage {
namespace {

const log::Target logger{"taviren_voice_lib::usage"};

runtime::Task<void> insert_record(db::Db db, DictationRecord record) {
  auto insert = [record](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    SQLite::Statement statement(connection,
                                "INSERT INTO dictation_log (at_ms, words, speech_ms) VALUES (?1, ?2, ?3)");
    statement.bind(1, static_cast<std::int64_t>(record.at_ms));
    statement.bind(2, static_cast<std::int64_t>(record.words));
    statement.bind(3, static_cast<std::int64_t>(record.speech_ms));
    statement.exec();
    return {};
  };
  auto inserted = co_await db.call(std::move(insert));
  if (!inserted) logger.error("could not save the dictation count", log::err(db::error_text(inserted.error())));
}

}  // namespace

void record_dictation(const runtime::Executor& executor, UsageLog& log, db::Db db, const runtime::Clock& clock,
                      std::uint64_t words, std::uint64_t speech_ms) {
  const DictationRecord record = log.with_data([&](UsageLogData& data) {
    DictationRecord added{
        .at_ms = std::max(clock.now_ms(), data.latest_at_ms),
        .speech_ms = speech_ms,
        .words = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(words, std::numeric_limits<std::uint32_t>::max())),
    };
    data.records.push_back(added);
    data.latest_at_ms = std::max(data.latest_at_ms, added.at_ms);
    return added;
  });
  runtime::spawn(executor, insert_record(std::move(db), record), "dictation count");
}

}  // namespace tv::usage
