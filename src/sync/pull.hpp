#pragma once
// Pulling the cloud history's changes page by page after the stored cursor,
// and, after a full pull, sending again the synced rows the service did not
// list.

#include "db/db.hpp"
#include "sync/epoch.hpp"
#include "sync/sync_api.hpp"

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tv::sync {

using IdSet = std::unordered_set<std::string>;

// A service that never stops sending pages or resets would hold the pull for ever.
struct PullLimits {
  int max_pages = 1000;
  int max_resets = 3;
};

std::optional<std::string> load_cursor(SQLite::Database& connection);
// None deletes the stored cursor.
void save_cursor(SQLite::Database& connection, const std::optional<std::string>& cursor);

// Applies one page on the caller's connection (inside its transaction) and
// adds the id of every upsert with a text id to `received`. A remote delete
// wins over local changes; an upsert of a row with a queued local change is
// skipped. Each change runs under its own savepoint: a record the history
// table cannot hold (no text "createdAt"/"updatedAt", a "type" other than
// "FREE"/"AI", or another constraint) skips only that change; any other
// error throws.
void apply_remote_changes(SQLite::Database& connection, const std::vector<json::Json>& changes, IdSet& received);

// Every 'synced' row without a queue entry whose id is neither in `received`
// nor in `spared` becomes 'pending' with an upsert due at `due_iso`. A full
// pull that misses a row proves nothing: a service that lost or misrouted
// the account, or a proxy answering an empty page, looks the same as one
// whose user deleted everything. Deletions arrive only as delete changes, so
// a row the service does not list is sent to it again, never deleted here.
void requeue_unreceived(SQLite::Database& connection, const IdSet& received, const IdSet& spared,
                        const std::string& due_iso);

struct PullInputs {
  db::Db db;
  SyncApi& api;
  SyncEpoch epoch;
  std::string due_iso;  // when the rows a full pull missed are due again
  IdSet spared{};       // rows this cycle's push has just marked 'synced'
  PullLimits limits{};
};

// The requeue runs only when a full pull (no stored cursor, or a reset)
// reached its last page. A page too large to read is asked for again with
// half the changes, down to one, which may be read up to
// single_change_reply_limit; a single change larger still ends the pull with
// reply_too_large.
runtime::Task<std::expected<void, SyncError>> pull_changes(PullInputs inputs);

}  // namespace tv::sync
