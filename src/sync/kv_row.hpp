#pragma once
// One text row of voice.db's "kv" table, on the caller's connection (inside
// its transaction). Throws SQLite::Exception when a statement fails.

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>

namespace tv::sync {

std::optional<std::string> read_kv(SQLite::Database& connection, const char* key);
// None deletes the row.
void write_kv(SQLite::Database& connection, const char* key, const std::optional<std::string>& value);

}  // namespace tv::sync
