#pragma once
// Opening "voice.db": the file, the connection, its configuration, migrations.

#include "db/error.hpp"

#include <SQLiteCpp/Database.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace tv::db {

inline constexpr const char* kDatabaseFileName = "voice.db";

// Creates the file's directory, opens (creating it 0600 when missing) and
// configures the connection, and migrates it to the newest schema. Any failure
// closes the connection and returns SQLite's error for the failing statement;
// a file whose schema is newer than this build's is refused unchanged (Newer).
std::expected<SQLite::Database, DbError> open_database(const std::filesystem::path& file);

// Runs the steps after the file's `user_version`, each in its own transaction
// that also records its version; a failing step is rolled back and ends the
// migration, the steps before it stay committed.
std::expected<void, DbError> migrate(SQLite::Database& connection, std::span<const std::string_view> steps);

// The file's `user_version`.
std::expected<long long, DbError> schema_version(SQLite::Database& connection);

}  // namespace tv::db
