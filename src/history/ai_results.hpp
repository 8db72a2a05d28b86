#pragma once
// The AI results kept with a dictation: the panel's rewrites, each with the
// pick and edit marks the user left on it.

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

namespace tv::history {

struct AiResultRow {
  std::string id;
  std::string operation;
  std::string tone;
  std::string text;
  std::string model;
  bool selected = false;
  bool edited = false;
  std::string created_at;
};

// The dictation `history_id`'s results become `results`. A result whose id
// another dictation's result holds stays with that dictation.
void replace_ai_results(SQLite::Database& connection, const std::string& history_id,
                        const std::vector<AiResultRow>& results);

}  // namespace tv::history
