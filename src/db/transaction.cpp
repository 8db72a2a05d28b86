/*
 * Rolls back only while autocommit is off, since SQLite may already have ended the transaction
 * itself.
 */
#include "db/transaction.hpp"

#include <sqlite3.h>

namespace tv::db {

void rollback_if_open(SQLite::Database& connection) noexcept {
  if (sqlite3_get_autocommit(connection.getHandle()) != 0) return;
  sqlite3_exec(connection.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace tv::db
