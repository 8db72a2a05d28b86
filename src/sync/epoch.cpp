#include "sync/epoch.hpp"

#include "sync/kv_row.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::sync {
namespace {

constexpr const char* epoch_key = "sync.epoch";

}  // namespace

SyncEpoch read_sync_epoch(SQLite::Database& connection) { return read_kv(connection, epoch_key).value_or("0"); }

void advance_sync_epoch(SQLite::Database& connection) {
  SQLite::Statement advance(connection,
                            "INSERT INTO kv (key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET "
                            "value = CAST(CAST(value AS INTEGER) + 1 AS TEXT)");
  advance.bind(1, epoch_key);
  advance.exec();
}

}  // namespace tv::sync
