#pragma once
// Transactions on the locked connection.

#include <SQLiteCpp/Database.h>

#include <concepts>
#include <exception>
#include <utility>

namespace tv::db {

// Executes "ROLLBACK" when the connection is inside a transaction; an error of
// the rollback itself is dropped, the caller reports the first one.
void rollback_if_open(SQLite::Database& connection) noexcept;

// Runs `body` (returning a std::expected) between "BEGIN DEFERRED" and
// "COMMIT". A body that reports an error or throws, and a COMMIT that fails,
// leave nothing behind: the transaction is rolled back and the error (or the
// exception) goes to the caller.
template <class F>
auto in_transaction(SQLite::Database& connection, F&& body) -> decltype(body()) {
  connection.exec("BEGIN DEFERRED");
  try {
    auto result = std::forward<F>(body)();
    if (!result) {
      rollback_if_open(connection);
      return result;
    }
    connection.exec("COMMIT");
    return result;
  } catch (...) {
    rollback_if_open(connection);
    throw;
  }
}

}  // namespace tv::db
