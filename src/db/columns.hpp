#pragma once
// Column reads that check the stored type. SQLiteCpp turns NULL into "" or 0
// without a word; these refuse a value of the wrong type, NULL included unless
// the read allows it, by throwing SQLite::Exception (Db::call reports it).
// Beside them, the binds of optional values and a one-id statement.

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::db {

std::string column_text(const SQLite::Statement& statement, int index);
std::optional<std::string> column_optional_text(const SQLite::Statement& statement, int index);
// A text, or a blob's bytes as the text they hold: another SQLite writer (a
// restore tool, for one) may have stored a text as a blob.
std::string column_text_or_blob(const SQLite::Statement& statement, int index);
std::int64_t column_int64(const SQLite::Statement& statement, int index);
std::optional<std::int64_t> column_optional_int64(const SQLite::Statement& statement, int index);

// Binds a text or an integer, or NULL when absent.
void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value);

// Runs `sql`, a statement whose one parameter is a row's text id.
void exec_for_id(SQLite::Database& connection, const char* sql, std::string_view id);

}  // namespace tv::db
