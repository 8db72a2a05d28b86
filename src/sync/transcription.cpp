#include "sync/transcription.hpp"

#include "db/columns.hpp"
#include "json/members.hpp"
#include "util/unicode.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::sync {
namespace {

using json::flag_member;
using json::integer_member;
using json::text_member;

GenericJson text_or_null(const std::optional<std::string>& value) {
  return value ? GenericJson(*value) : GenericJson(nullptr);
}

GenericJson ai_results_json(SQLite::Database& connection, const std::string& id) {
  SQLite::Statement query(connection,
                          "SELECT id, operation, tone, text, model, selected, edited, created_at FROM ai_results "
                          "WHERE history_id = ?1 ORDER BY created_at LIMIT ?2");
  query.bind(1, id);
  query.bind(2, max_ai_results_sent);
  GenericJson results = GenericJson::array();
  while (query.executeStep()) {
    GenericJson result = GenericJson::object();
    result["id"] = db::column_text(query, 0);
    result["operation"] = db::column_text(query, 1);
    result["tone"] = db::column_text(query, 2);
    result["text"] = db::column_text(query, 3);
    result["model"] = db::column_text(query, 4);
    result["selected"] = db::column_int64(query, 5) != 0;
    result["edited"] = db::column_int64(query, 6) != 0;
    result["createdAt"] = db::column_text(query, 7);
    results.push_back(std::move(result));
  }
  return results;
}

history::AiResultRow read_ai_result(const json::Json& element) {
  return history::AiResultRow{.id = text_member(element, "id").value_or(""),
                              .operation = text_member(element, "operation").value_or(""),
                              .tone = text_member(element, "tone").value_or(""),
                              .text = text_member(element, "text").value_or(""),
                              .model = text_member(element, "model").value_or(""),
                              .selected = flag_member(element, "selected"),
                              .edited = flag_member(element, "edited"),
                              .created_at = text_member(element, "createdAt").value_or("")};
}

}  // namespace

std::int64_t code_point_count(std::string_view text) {
  std::int64_t count = 0;
  while (!text.empty()) {
    const int length = util::utf8_sequence_length(text);
    text.remove_prefix(static_cast<std::size_t>(length < 0 ? -length : length));
    ++count;
  }
  return count;
}

std::optional<BuiltTranscription> transcription_json(SQLite::Database& connection, const std::string& id,
                                                     const SyncContext& context) {
  SQLite::Statement row(connection,
                        "SELECT id, created_at, updated_at, mode, original_text, processed_text, operation, "
                        "processing_status, ai_model, stt_engine, word_count, audio_duration_ms, language "
                        "FROM history WHERE id = ?1 AND deleted_at IS NULL");
  row.bind(1, id);
  if (!row.executeStep()) return std::nullopt;
  const std::string original = db::column_text(row, 4);
  const std::string updated_at = db::column_text(row, 2);
  const auto duration = db::column_optional_int64(row, 11);

  GenericJson record = GenericJson::object();
  record["id"] = db::column_text(row, 0);
  record["createdAt"] = db::column_text(row, 1);
  record["updatedAt"] = updated_at;
  record["type"] = db::column_text(row, 3);
  record["originalText"] = original;
  record["processedText"] = text_or_null(db::column_optional_text(row, 5));
  record["processingType"] = text_or_null(db::column_optional_text(row, 6));
  record["processingStatus"] = db::column_text(row, 7);
  record["aiModel"] = text_or_null(db::column_optional_text(row, 8));
  record["sttEngine"] = db::column_text(row, 9);
  record["wordCount"] = db::column_int64(row, 10);
  record["audioDurationMs"] = duration ? GenericJson(*duration) : GenericJson(nullptr);
  record["language"] = db::column_text(row, 12);
  record["charCount"] = code_point_count(original);
  record["appVersion"] = context.app_version;
  record["platform"] = context.platform;
  record["aiResults"] = ai_results_json(connection, id);
  return BuiltTranscription{std::move(record), updated_at};
}

std::optional<ReceivedTranscription> read_transcription(const json::Json& record) {
  auto id = text_member(record, "id");
  if (!id) return std::nullopt;
  ReceivedTranscription out;
  out.id = std::move(*id);
  out.created_at = text_member(record, "createdAt");
  out.updated_at = text_member(record, "updatedAt");
  if (auto mode = text_member(record, "type")) out.mode = std::move(*mode);
  if (auto text = text_member(record, "originalText")) out.original_text = std::move(*text);
  out.processed_text = text_member(record, "processedText");
  out.operation = text_member(record, "processingType");
  if (auto status = text_member(record, "processingStatus")) out.processing_status = std::move(*status);
  out.ai_model = text_member(record, "aiModel");
  if (auto engine = text_member(record, "sttEngine")) out.stt_engine = std::move(*engine);
  out.word_count = integer_member(record, "wordCount").value_or(0);
  out.audio_duration_ms = integer_member(record, "audioDurationMs");
  if (auto language = text_member(record, "language")) out.language = std::move(*language);
  if (const auto* results = json::find_member(record, "aiResults"); results && results->is_array()) {
    out.ai_results.emplace();
    for (const auto& element : *results) out.ai_results->push_back(read_ai_result(element));
  }
  return out;
}

}  // namespace tv::sync
