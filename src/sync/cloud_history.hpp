#pragma once
// The local half of the cloud-history switch.

#include "db/db.hpp"
#include "runtime/clock.hpp"

#include <SQLiteCpp/Database.h>

#include <expected>
#include <string>

namespace tv::sync {

// On the caller's connection, inside its transaction. Off: the queue is
// emptied, tombstones purged, every row 'local_only', the pull cursor
// forgotten. On: every live 'local_only' row becomes 'pending' with a due
// upsert (an existing one is reset). Either way the sync epoch advances.
// Throws SQLite::Exception when a statement fails.
void apply_cloud_history_local(SQLite::Database& connection, bool on, const std::string& now_iso);

// The same in one transaction of its own: all or nothing.
runtime::Task<std::expected<void, db::DbError>> set_cloud_history_local(const db::Db& db, bool on,
                                                                        const runtime::Clock& clock);

}  // namespace tv::sync
