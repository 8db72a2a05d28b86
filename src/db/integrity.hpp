#pragma once
// The start-up check of "voice.db". A damaged index is rebuilt from its table
// and the run goes on; a damaged table is the set-up failure.

#include "db/error.hpp"

#include <SQLiteCpp/Database.h>

#include <expected>
#include <filesystem>
#include <string>

namespace tv::db {

struct IntegrityReport {
  bool intact = true;
  std::string findings;  // the first findings of the check, when not intact
};

// PRAGMA quick_check on `connection`, the open "voice.db" at `file`. When it
// finds damage and every table still reads whole, every index with SQL of
// its own is dropped and made again, the file vacuumed and checked once more.
// REINDEX alone cannot do it: it first frees the damaged index's pages and
// fails on the very damage it should mend. An error: a table does not read,
// or the file is still damaged after the rebuild.
std::expected<IntegrityReport, DbError> check_and_rebuild_indexes(SQLite::Database& connection,
                                                                  const std::filesystem::path& file);

}  // namespace tv::db
