#pragma once
// Correcting and deleting saved dictations, with the sync queue kept in step:
// rows in cloud history are pushed again (or as deletions, leaving a
// tombstone until the service has seen it); local-only rows never are.

#include "db/db.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::history {

// Sets the processed text (NULL when absent or the same as the dictated text)
// of the live row `id`; a row in
// cloud history becomes "pending" and its upsert is queued. True when a live
// row changed. `now_ms` is the wall clock, written into every time column.
runtime::Task<std::expected<bool, db::DbError>> update_history(db::Db db, std::string id,
                                                               std::optional<std::string> processed_text,
                                                               std::int64_t now_ms);

// Deletes the live row `id`: a local-only row with its AI results at once,
// any other row to a tombstone whose deletion is queued. True when a live
// row was found.
runtime::Task<std::expected<bool, db::DbError>> delete_history(db::Db db, std::string id, std::int64_t now_ms);

}  // namespace tv::history
