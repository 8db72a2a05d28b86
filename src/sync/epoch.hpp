#pragma once
// The sync epoch: a counter in kv ("sync.epoch") that every switch of cloud
// history and every clear of the account's data advances in its own
// transaction. A sync cycle notes it when it begins; each of its write steps
// re-reads it inside its transaction and writes nothing once it has moved,
// so a cycle in flight never marks rows synced, stores a cursor or purges
// after the switch.

#include <SQLiteCpp/Database.h>

#include <string>

namespace tv::sync {

using SyncEpoch = std::string;  // the stored text; "0" before the first advance

SyncEpoch read_sync_epoch(SQLite::Database& connection);
void advance_sync_epoch(SQLite::Database& connection);

}  // namespace tv::sync
