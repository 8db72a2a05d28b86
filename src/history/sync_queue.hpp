#pragma once
// The queue of history changes waiting to be pushed to the service.

#include <SQLiteCpp/Database.h>

#include <string_view>

namespace tv::history {

enum class SyncOp { Upsert, Delete };

std::string_view sync_op_text(SyncOp op);  // "upsert" or "delete"

// Queues the row's change, due at `now_iso`, on the connection the caller
// holds (inside its transaction). An entry that exists for the same row and
// operation keeps its place in the queue and is reset: attempts 0, due now,
// no error. Throws SQLite::Exception when the statement fails.
void enqueue_history_sync(SQLite::Database& connection, std::string_view entity_id, SyncOp op,
                          std::string_view now_iso);

}  // namespace tv::history
