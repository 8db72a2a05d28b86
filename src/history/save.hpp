#pragma once
// Saving a finished dictation: its history row, the AI rewrites kept for it
// and, with cloud history on, its entry in the sync queue, all or nothing.

#include "db/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::history {

struct NewAiResult {
  std::string id{};  // made by the AI panel
  std::string operation{};
  std::string tone{};
  std::string text{};
  std::string model{};
  bool selected = false;
  bool edited = false;
};

struct AiOutcome {
  std::vector<NewAiResult> results{};           // in the panel's order; may be empty
  std::optional<std::string> processed_text{};  // the chosen rewrite's text
  std::optional<std::string> operation{};       // the chosen rewrite's operation
  std::optional<std::string> ai_model{};        // the chosen rewrite's model
};

struct NewDictation {
  std::string original_text{};
  std::string stt_engine{};       // "google-direct" or "google-cloud"
  std::string language{};         // stored through speech_language
  std::optional<AiOutcome> ai{};  // absent for a basic dictation
  std::int64_t word_count = 0;
  std::int64_t audio_duration_ms = 0;
};

// Saves the dictation with a new id and `now_ms` (the wall clock; a time
// before the epoch counts as 0) in every time column; returns the id.
// `cloud_history`: a user is signed in and the account's cloud history is on.
// Waking the sync worker is the caller's job.
runtime::Task<std::expected<std::string, db::DbError>> save_dictation(db::Db db, NewDictation dictation,
                                                                      bool cloud_history, std::int64_t now_ms);

}  // namespace tv::history
