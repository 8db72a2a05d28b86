/*
 * Converts SQLiteCpp exceptions into DbError values and words them for display and debugging.
 */
#include "db/error.hpp"

#include <fmt/format.h>

namespace tv::db {

DbError DbError::newer() { return {DbErrorKind::Newer, 0, kNewerText}; }

std::string error_text(const DbError& error) {
  return error.kind == DbErrorKind::Join ? std::string(kJoinText) : error.message;
}

DbError db_error_from(const SQLite::Exception& exception) {
  const int extended = exception.getExtendedErrorCode();
  // A negative extended code means there is none, as with the exception check_type builds from a
  // message and SQLITE_MISMATCH; the primary code is used then.
  return DbError::sqlite(extended >= 0 ? extended : exception.getErrorCode(), exception.what());
}

std::string db_error_debug(const DbError& error) {
  if (error.kind == DbErrorKind::Join) return "Join";
  if (error.kind == DbErrorKind::Newer) return "Newer";
  return fmt::format("Sqlite({}: {})", error.code, error.message);
}

}  // namespace tv::db
