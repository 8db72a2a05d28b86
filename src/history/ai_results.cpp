/*
 * Swaps a dictation's stored AI results for a new list: delete first, then insert one by one. It
 * opens no transaction, so the caller must hold one for the swap to be atomic.
 */
#include "history/ai_results.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::history {

void replace_ai_results(SQLite::Database& connection, const std::string& history_id,
                        const std::vector<AiResultRow>& results) {
  SQLite::Statement clear(connection, "DELETE FROM ai_results WHERE history_id = ?1");
  clear.bind(1, history_id);
  clear.exec();
  if (results.empty()) return;
  // An id repeated within `results` updates its earlier row, so the last one wins. When the id
  // belongs to another dictation, the WHERE makes the conflict a silent no-op instead of an error.
  SQLite::Statement insert(
      connection,
      "INSERT INTO ai_results (id, history_id, operation, tone, text, model, selected, edited, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET "
      "operation = excluded.operation, tone = excluded.tone, text = excluded.text, model = excluded.model, "
      "selected = excluded.selected, edited = excluded.edited, created_at = excluded.created_at "
      "WHERE ai_results.history_id = excluded.history_id");
  for (const auto& result : results) {
    insert.bind(1, result.id);
    insert.bind(2, history_id);
    insert.bind(3, result.operation);
    insert.bind(4, result.tone);
    insert.bind(5, result.text);
    insert.bind(6, result.model);
    insert.bind(7, result.selected ? 1 : 0);
    insert.bind(8, result.edited ? 1 : 0);
    insert.bind(9, result.created_at);
    insert.exec();
    // A stepped statement must be reset before its parameters can be bound again.
    insert.reset();
  }
}

}  // namespace tv::history
