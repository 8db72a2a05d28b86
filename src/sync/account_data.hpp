#pragma once
// The local data that belongs to the signed-in account: its history, sync
// queue, analytics queue and sync cursor.

#include "db/db.hpp"
#include "runtime/runtime.hpp"

#include <expected>

namespace tv::sync {

// Deletes every history, sync-queue and analytics-queue row and the sync
// cursor and advances the sync epoch, in one transaction: all or nothing.
// Settings and the other kv rows are not account data and stay.
runtime::Task<std::expected<void, db::DbError>> clear_account_data(const db::Db& db);

}  // namespace tv::sync
