/*
 * Serves the history list: reads a query from JSON, fetches one page of rows and writes it back as
 * JSON. Paging is by key, not by offset: the cursor holds the created_at and id of the last row
 * shown, and the next query asks for rows strictly below that pair. New dictations arriving
 * between two pages therefore neither repeat nor shift rows. The sort order, the WHERE bounds and
 * the cursor must name the same two columns.
 */
#include "history/list.hpp"

#include "db/columns.hpp"
#include "json/fields.hpp"
#include "util/unicode.hpp"

#include <SQLiteCpp/Statement.h>
#include <algorithm>

namespace tv::history {
namespace {

using json::Json;

constexpr std::uint32_t kDefaultLimit = 50;
constexpr std::uint32_t kMaxLimit = 200;

// read_item reads these columns by position, so a change of order here must be repeated there.
// Both statements share the list for that reason.
#define TV_HISTORY_COLUMNS                                                        \
  "h.id, h.created_at, h.updated_at, h.mode, h.original_text, h.processed_text, " \
  "h.operation, h.stt_engine, h.word_count, h.audio_duration_ms, h.sync_status, h.language"

// The id breaks ties between rows of the same created_at; without it, rows sharing the time of a
// page's last row would be skipped on the next page.
constexpr const char* kSearchSql =
    "SELECT " TV_HISTORY_COLUMNS
    " FROM history h JOIN history_fts f ON f.rowid = h.rowid WHERE history_fts MATCH ?1 AND "
    "h.deleted_at IS NULL AND (h.created_at < ?2 OR (h.created_at = ?2 AND h.id < ?3)) "
    "ORDER BY h.created_at DESC, h.id DESC LIMIT ?4";

constexpr const char* kListSql =
    "SELECT " TV_HISTORY_COLUMNS
    " FROM history h WHERE h.deleted_at IS NULL AND (h.created_at < ?1 OR (h.created_at = ?1 "
    "AND h.id < ?2)) ORDER BY h.created_at DESC, h.id DESC LIMIT ?3";

#undef TV_HISTORY_COLUMNS

Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

// The indexes follow the column list, while the fields follow HistoryItem's declaration order, as
// designated initializers must; that is why column 11 comes before column 8.
HistoryItem read_item(const SQLite::Statement& row) {
  return HistoryItem{
      .id = db::column_text(row, 0),
      .created_at = db::column_text(row, 1),
      .updated_at = db::column_text(row, 2),
      .mode = db::column_text(row, 3),
      .original_text = db::column_text(row, 4),
      .processed_text = db::column_optional_text(row, 5),
      .operation = db::column_optional_text(row, 6),
      .stt_engine = db::column_text(row, 7),
      .language = db::column_text(row, 11),
      .word_count = db::column_int64(row, 8),
      .audio_duration_ms = db::column_optional_int64(row, 9),
      .sync_status = db::column_text(row, 10),
  };
}

// Two levels of result: the outer one fails on a mistyped member, the inner one is empty when the
// member is absent. Callers check the outer one before they unwrap.
template <class T>
std::expected<std::optional<T>, std::string> optional_member(const json::Record& record, std::string_view key) {
  auto read = record.optional<T>(key);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

}  // namespace

std::expected<HistoryQuery, std::string> history_query_from_json(const json::Document& doc,
                                                                 const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct HistoryQuery");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto cursor = optional_member<std::string>(*record, "cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  auto limit = optional_member<std::uint32_t>(*record, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  auto search = optional_member<std::string>(*record, "search");
  if (!search) return std::unexpected(std::move(search.error()));
  return HistoryQuery{std::move(*cursor), *limit, std::move(*search)};
}

Json history_item_json(const HistoryItem& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["createdAt"] = item.created_at;
  out["updatedAt"] = item.updated_at;
  out["mode"] = item.mode;
  out["originalText"] = item.original_text;
  out["processedText"] = optional_json(item.processed_text);
  out["operation"] = optional_json(item.operation);
  out["sttEngine"] = item.stt_engine;
  out["language"] = item.language;
  out["wordCount"] = item.word_count;
  out["audioDurationMs"] = optional_json(item.audio_duration_ms);
  out["syncStatus"] = item.sync_status;
  return out;
}

Json history_page_json(const HistoryPage& page) {
  Json items = Json::array();
  for (const auto& item : page.items) items.push_back(history_item_json(item));
  Json out = Json::object();
  out["items"] = std::move(items);
  out["nextCursor"] = optional_json(page.next_cursor);
  return out;
}

std::vector<std::string> fts_query_tokens(std::string_view search) {
  std::vector<std::string> tokens;
  for (const auto& word : util::split_white_space(search)) {
    const std::string kept = util::keep_alphanumeric(word);
    // The quotes make the word a literal, so words such as OR and NOT are searched for and not
    // obeyed; the star after them matches prefixes. For example, "c++ ab" gives "c"* and "ab"*.
    if (!kept.empty()) tokens.push_back("\"" + kept + "\"*");
  }
  return tokens;
}

runtime::Task<std::expected<HistoryPage, db::DbError>> list_history(db::Db db, HistoryQuery query) {
  std::uint32_t limit = query.limit.value_or(kDefaultLimit);
  limit = std::clamp<std::uint32_t>(limit, 1, kMaxLimit);

  // Timestamps compare as text, so "9999" lies above any that starts with a smaller year, and the
  // first page needs no SQL of its own.
  std::string time_bound = "9999";
  std::string id_bound;
  if (query.cursor) {
    // "2025-01-02|abc" splits into the time "2025-01-02" and the id "abc". A cursor without a bar
    // is ignored and gives the first page.
    if (const auto bar = query.cursor->find('|'); bar != std::string::npos) {
      time_bound = query.cursor->substr(0, bar);
      id_bound = query.cursor->substr(bar + 1);
    }
  }

  // Tokens joined by a space must all match. A search of nothing but punctuation leaves this
  // empty, and the plain list is served.
  std::string match;
  if (query.search) {
    for (const auto& token : fts_query_tokens(*query.search)) {
      if (!match.empty()) match += ' ';
      match += token;
    }
  }

  auto job = [limit, time_bound = std::move(time_bound), id_bound = std::move(id_bound),
              match = std::move(match)](SQLite::Database& connection) -> std::expected<HistoryPage, db::DbError> {
    SQLite::Statement statement(connection, match.empty() ? kListSql : kSearchSql);
    int index = 1;
    // The search statement has the match text as an extra first parameter, which moves the others
    // up by one.
    if (!match.empty()) statement.bind(index++, match);
    statement.bind(index++, time_bound);
    statement.bind(index++, id_bound);
    // One row more than the page holds is asked for, to learn whether another page follows.
    statement.bind(index, static_cast<std::int64_t>(limit) + 1);

    HistoryPage page;
    while (statement.executeStep()) page.items.push_back(read_item(statement));
    // With a limit of 50, a 51st row is dropped and the cursor names the 50th; with exactly 50
    // rows there is no cursor. The lower clamp of 1 guarantees that a row is left for back().
    if (page.items.size() > limit) {
      page.items.pop_back();
      const auto& last = page.items.back();
      page.next_cursor = last.created_at + "|" + last.id;
    }
    return page;
  };
  co_return co_await db.call(std::move(job));
}

}  // namespace tv::history
