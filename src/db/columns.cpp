/*
 * Reads SQLite columns strictly and binds optional values. The typed reads go through one check of
 * the stored type before they fetch the value, so SQLite's silent conversions never come into
 * play. A mismatch leaves as an exception carrying SQLITE_MISMATCH.
 */
#include "db/columns.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace tv::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Returns true for NULL when `nullable`; throws when the type is not `wanted`.
bool check_type(const SQLite::Statement& statement, int index, int wanted, bool nullable) {
  // The type has to be read before the value: a getter may convert the column, after which SQLite
  // leaves the reported type undefined.
  const int type = statement.getColumn(index).getType();
  if (type == SQLITE_NULL && nullable) return true;
  if (type == wanted) return false;
  // A NULL in a read that does not allow it also ends here, for example as "column 2 (name) holds
  // Null, expected Text".
  throw SQLite::Exception(fmt::format("column {} ({}) holds {}, expected {}", index, statement.getColumnName(index),
                                      type_name(type), type_name(wanted)),
                          SQLITE_MISMATCH);
}

}  // namespace

std::string column_text(const SQLite::Statement& statement, int index) {
  check_type(statement, index, SQLITE_TEXT, false);
  return statement.getColumn(index).getString();
}

std::optional<std::string> column_optional_text(const SQLite::Statement& statement, int index) {
  if (check_type(statement, index, SQLITE_TEXT, true)) return std::nullopt;
  return statement.getColumn(index).getString();
}

std::string column_text_or_blob(const SQLite::Statement& statement, int index) {
  // Only a blob is let through beside text; NULL and numbers still fail in column_text.
  if (statement.getColumn(index).getType() == SQLITE_BLOB) return statement.getColumn(index).getString();
  return column_text(statement, index);
}

std::int64_t column_int64(const SQLite::Statement& statement, int index) {
  check_type(statement, index, SQLITE_INTEGER, false);
  return statement.getColumn(index).getInt64();
}

std::optional<std::int64_t> column_optional_int64(const SQLite::Statement& statement, int index) {
  if (check_type(statement, index, SQLITE_INTEGER, true)) return std::nullopt;
  return statement.getColumn(index).getInt64();
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    // Binding NULL explicitly matters when a statement is reused, because a reset keeps the
    // earlier bindings.
    statement.bind(index);
  }
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind(index);
  }
}

void exec_for_id(SQLite::Database& connection, const char* sql, std::string_view id) {
  SQLite::Statement statement(connection, sql);
  statement.bind(1, std::string(id));
  // SQLiteCpp's exec throws if the statement yields a row, so `sql` must not be a query. The count
  // of changed rows is dropped, so an id that matches nothing passes silently.
  statement.exec();
}

}  // namespace tv::db
