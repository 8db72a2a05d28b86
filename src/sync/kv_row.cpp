#include "sync/kv_row.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::sync {

std::optional<std::string> read_kv(SQLite::Database& connection, const char* key) {
  SQLite::Statement query(connection, "SELECT value FROM kv WHERE key = ?1");
  query.bind(1, key);
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

void write_kv(SQLite::Database& connection, const char* key, const std::optional<std::string>& value) {
  if (!value) {
    SQLite::Statement remove(connection, "DELETE FROM kv WHERE key = ?1");
    remove.bind(1, key);
    remove.exec();
    return;
  }
  SQLite::Statement store(connection,
                          "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  store.bind(1, key);
  store.bind(2, *value);
  store.exec();
}

}  // namespace tv::sync
