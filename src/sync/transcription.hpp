#pragma once
// The transcription record: one dictation of the local history as it
// travels to and from the service's cloud history.

#include "history/replica.hpp"
#include "json/read.hpp"
#include "sync/sync_api.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::sync {

inline constexpr int max_ai_results_sent = 16;

struct BuiltTranscription {
  GenericJson record;
  std::string updated_at;  // the row's, to tell later whether it changed meanwhile
};

// The record of the history row `id`, every member present (null for a NULL
// column), with its 16 oldest AI results. None when no such row exists or
// it is soft-deleted. Runs on the caller's connection; throws
// SQLite::Exception on a failed read or a value of the wrong kind.
std::optional<BuiltTranscription> transcription_json(SQLite::Database& connection, const std::string& id,
                                                     const SyncContext& context);

// The number of Unicode code points of UTF-8 text (an ill-formed byte run
// counts as one).
std::int64_t code_point_count(std::string_view text);

// A received record, read member by member into the history's row.
using ReceivedTranscription = history::ReceivedRow;

// None when the record carries no text "id".
std::optional<ReceivedTranscription> read_transcription(const json::Json& record);

}  // namespace tv::sync
