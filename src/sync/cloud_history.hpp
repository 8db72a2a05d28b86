#pragma once
// The local half of the cloud-history switch.

#include "db/db.hpp"
#include "runtime/clock.hpp"

#include <SQLiteCpp/Database.h>

#include <expected>
#include <string>
#include <vector>

namespace tv::sync {

// On the caller's connection, inside its transaction. Off: the queue is
// emptied, tombstones purged, every row 'local_only', the pull cursor
// forgotten. On: every live 'local_only' row becomes 'pending' with a due
// upsert (an existing one is reset). Either way the sync epoch advances.
// Throws SQLite::Exception when a statement fails.
void apply_cloud_history_local(SQLite::Database& connection, bool on, const std::string& now_iso);

// Follows the signed-in account's cloud-history flag across turns and runs:
// seen off, the account's id is kept in "kv"; seen on for the account kept
// there, the flag has turned on by some other route (another installation,
// the web, an account fetch that failed after this installation's own
// switch) and the local-only rows are queued as switching on here would.
// True when it queued. Throws SQLite::Exception when a statement fails.
bool follow_account_cloud_history(SQLite::Database& connection, const std::string& user_id, bool on,
                                  const std::string& now_iso);

// The same in one transaction of its own: all or nothing.
runtime::Task<std::expected<void, db::DbError>> set_cloud_history_local(const db::Db& db, bool on,
                                                                        const runtime::Clock& clock);

}  // namespace tv::sync
