#pragma once
// Pages of live history rows, newest first, optionally narrowed by a
// full-text search, continued by a `created_at|id` cursor.

#include "db/db.hpp"

#include "json/read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::history {

struct HistoryQuery {
  std::optional<std::string> cursor{};   // the previous page's nextCursor
  std::optional<std::uint32_t> limit{};  // 50 when absent; 0 counts as 1, above 200 as 200
  std::optional<std::string> search{};
};

// Reads the `query` argument, `value` of `doc`: an object whose keys may each
// be missing or null (absent) and whose other keys are ignored. A cursor or
// search that is not a string, or a limit that is not an integer within
// 0..2^32-1, fails.
std::expected<HistoryQuery, std::string> history_query_from_json(const json::Document& doc,
                                                                 const json::Json& value);

struct HistoryItem {
  std::string id{};
  std::string created_at{};
  std::string updated_at{};
  std::string mode{};
  std::string original_text{};
  std::optional<std::string> processed_text{};
  std::optional<std::string> operation{};
  std::string stt_engine{};
  std::string language{};
  std::int64_t word_count = 0;
  std::optional<std::int64_t> audio_duration_ms{};
  std::string sync_status{};

  bool operator==(const HistoryItem&) const = default;
};

struct HistoryPage {
  std::vector<HistoryItem> items;
  std::optional<std::string> next_cursor{};  // null on the last page
};

// Every key present, absent values as null.
json::Json history_item_json(const HistoryItem& item);
json::Json history_page_json(const HistoryPage& page);

// The match tokens of a search text: each white-space separated word keeps
// only its letters and digits and becomes a quoted prefix ("сай"*); words
// with nothing left are dropped. No user text can reach the query syntax.
std::vector<std::string> fts_query_tokens(std::string_view search);

runtime::Task<std::expected<HistoryPage, db::DbError>> list_history(db::Db db, HistoryQuery query);

}  // namespace tv::history
