#pragma once
// The error of every database operation.

#include <SQLiteCpp/Exception.h>

#include <string>

namespace tv::db {

enum class DbErrorKind {
  Sqlite,  // a failed open, prepare, bind, step or column read
  Join,    // the blocking task never produced a result
  Newer,   // the file's schema is newer than this build knows
};

struct DbError {
  DbErrorKind kind = DbErrorKind::Join;
  int code = 0;         // SQLite's extended result code; 0 for Join
  std::string message;  // SQLite's own message, unchanged; empty for Join

  static DbError join() { return {}; }
  static DbError newer();
  static DbError sqlite(int code, std::string message) { return {DbErrorKind::Sqlite, code, std::move(message)}; }
  bool operator==(const DbError&) const = default;
};

// The error an SQLiteCpp exception carries: its extended code when SQLite
// gave one, else its primary code.
DbError db_error_from(const SQLite::Exception& exception);

inline constexpr const char* kJoinText = "database task failed";
inline constexpr const char* kNewerText = "voice.db was written by a newer version of Taviren Voice";

// The display text: SQLite's message, or the fixed text of the other kinds.
std::string error_text(const DbError& error);

// The debug form names the variant, e.g. `Sqlite(19: UNIQUE constraint failed: …)`.
std::string db_error_debug(const DbError& error);

}  // namespace tv::db
