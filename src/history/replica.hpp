#pragma once
// The history's side of the cloud sync: every write the service's replies
// cause in the history, its queue of changes and its AI results. The sync
// decides when; the statements are here, beside the rest of the history's.
// Each runs on the connection the caller holds (inside its transaction) and
// throws SQLite::Exception when a statement fails.

#include "history/ai_results.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::history {

// A row as the service sent it, read member by member: a missing or
// mistyped member takes its default.
struct ReceivedRow {
  std::string id;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::string mode = "FREE";
  std::string original_text;
  std::optional<std::string> processed_text;
  std::optional<std::string> operation;
  std::string processing_status = "none";
  std::optional<std::string> ai_model;
  std::string stt_engine = "chrome-web-speech";
  std::int64_t word_count = 0;
  std::optional<std::int64_t> audio_duration_ms;
  std::string language = "mn-MN";
  std::optional<std::vector<AiResultRow>> ai_results;  // none: "aiResults" is not an array
};

// Inserts the received row as synced, or updates the stored one unless it is
// newer; its AI results become the received ones.
void store_received_row(SQLite::Database& connection, const ReceivedRow& row);

// The row and every change of it still queued.
void delete_row_and_changes(SQLite::Database& connection, std::string_view id);

// "pending", "synced", "failed" or "local_only".
void set_sync_status(SQLite::Database& connection, std::string_view id, std::string_view status);

// Each row becomes 'pending' with an upsert due at `due_iso` (an existing
// one is reset).
void queue_upserts(SQLite::Database& connection, const std::vector<std::string>& ids, std::string_view due_iso);

// A queued change settled by the service.
void remove_queued_change(SQLite::Database& connection, std::int64_t queue_id);
// A queued change offered again at `next_attempt_at`.
void back_off_queued_change(SQLite::Database& connection, std::int64_t queue_id, std::int64_t attempts,
                            std::string_view next_attempt_at, std::string_view last_error);

// A deleted row whose deletion the service has taken.
void purge_deleted_row(SQLite::Database& connection, std::string_view id);

// Cloud history off: nothing stays queued, deleted rows go, every row is
// local only.
void make_every_row_local(SQLite::Database& connection);

// Every row and every queued change (another account's history).
void clear_history(SQLite::Database& connection);

}  // namespace tv::history
