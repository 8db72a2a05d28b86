/*
 * Saves a new dictation and returns its id. What can be derived (id, time, mode, statuses,
 * language) is worked out first into a Row; then one database job writes the history row, its AI
 * results and, with cloud history on, a queued upsert. All three share a transaction, so a pending
 * row is not stored without its queue entry.
 */
#include "history/save.hpp"

#include "db/columns.hpp"
#include "db/transaction.hpp"
#include "history/ai_results.hpp"
#include "history/sync_queue.hpp"
#include "settings/speech_language.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace tv::history {
namespace {

// The values computed once per save. The single `now` goes into the row, its AI results and the
// queue entry, so their times agree exactly.
struct Row {
  std::string id;
  std::string now;
  std::string mode;
  std::string processing_status;
  std::string sync_status;
  std::string language;
};

void insert_history(SQLite::Database& connection, const NewDictation& d, const Row& row) {
  // Stands in when the dictation has no AI part, so that the optional AI columns are bound as NULL
  // without a branch for each.
  static const AiOutcome kNone;
  const AiOutcome& ai = d.ai ? *d.ai : kNone;
  SQLite::Statement insert(
      connection,
      "INSERT INTO history (id, created_at, updated_at, mode, original_text, processed_text, "
      "operation, processing_status, ai_model, stt_engine, word_count, audio_duration_ms, "
      "sync_status, language) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  insert.bind(1, row.id);
  // ?2 appears twice in the VALUES list: a new row has equal created_at and updated_at.
  insert.bind(2, row.now);
  insert.bind(3, row.mode);
  insert.bind(4, d.original_text);
  db::bind_optional(insert, 5, ai.processed_text);
  db::bind_optional(insert, 6, ai.operation);
  insert.bind(7, row.processing_status);
  db::bind_optional(insert, 8, ai.ai_model);
  insert.bind(9, d.stt_engine);
  insert.bind(10, static_cast<std::int64_t>(d.word_count));
  insert.bind(11, static_cast<std::int64_t>(d.audio_duration_ms));
  insert.bind(12, row.sync_status);
  insert.bind(13, row.language);
  insert.exec();
}

// The results carry no time of their own; each takes the dictation's.
std::vector<AiResultRow> ai_result_rows(const std::vector<NewAiResult>& results, const Row& row) {
  std::vector<AiResultRow> rows;
  rows.reserve(results.size());
  for (const auto& result : results) {
    rows.push_back(AiResultRow{.id = result.id,
                               .operation = result.operation,
                               .tone = result.tone,
                               .text = result.text,
                               .model = result.model,
                               .selected = result.selected,
                               .edited = result.edited,
                               .created_at = row.now});
  }
  return rows;
}

}  // namespace

runtime::Task<std::expected<std::string, db::DbError>> save_dictation(db::Db db, NewDictation dictation,
                                                                      bool cloud_history, std::int64_t now_ms) {
  // The two flags differ when rewrites exist but none became the text: results without
  // processed_text give mode "AI" with processing status "none". An AI part with neither counts as
  // "FREE".
  const bool has_ai = dictation.ai && (!dictation.ai->results.empty() || dictation.ai->processed_text);
  const bool processed = dictation.ai && dictation.ai->processed_text;
  // Must be filled before the job below takes the dictation, as the language is read from it. A
  // negative clock is raised to 0, the epoch.
  Row row{
      .id = util::uuid_v7(),
      .now = util::iso_timestamp_from_ms(std::max<std::int64_t>(now_ms, 0)),
      .mode = has_ai ? "AI" : "FREE",
      .processing_status = processed ? "done" : "none",
      .sync_status = cloud_history ? "pending" : "local_only",
      .language = settings::speech_language(dictation.language),
  };
  // Both objects are moved into the job, so nothing after this point may read them here; the id
  // reaches the caller as the job's result.
  auto job = [dictation = std::move(dictation), row = std::move(row),
              cloud_history](SQLite::Database& connection) -> std::expected<std::string, db::DbError> {
    return db::in_transaction(connection, [&]() -> std::expected<std::string, db::DbError> {
      insert_history(connection, dictation, row);
      // The history row goes in first, since the results refer to it by id. The id is new, so the
      // clearing step inside finds nothing to delete.
      if (dictation.ai) replace_ai_results(connection, row.id, ai_result_rows(dictation.ai->results, row));
      // The upsert is due at the dictation's own time, so it does not have to wait.
      if (cloud_history) enqueue_history_sync(connection, row.id, SyncOp::Upsert, row.now);
      return row.id;
    });
  };
  co_return co_await db.call(std::move(job));
}

}  // namespace tv::history
