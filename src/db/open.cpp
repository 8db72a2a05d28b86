#include "db/open.hpp"

#include "db/schema.hpp"
#include "db/transaction.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace tv::db {
namespace {

constexpr const char* kConfiguration =
    "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;";
constexpr int kBusyTimeoutMs = 5000;

// The history holds what the user said: only the user may read the file.
// SQLite gives its -wal and -shm files the mode of the database file.
void make_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the open that follows reports the reason
  ::fchmod(fd, 0600);
  ::close(fd);
}

void run_step(SQLite::Database& connection, std::string_view sql, std::size_t number) {
  connection.exec("BEGIN DEFERRED");
  try {
    connection.exec(std::string(sql));
    connection.exec("PRAGMA user_version=" + std::to_string(number));
    connection.exec("COMMIT");
  } catch (...) {
    rollback_if_open(connection);
    throw;
  }
}

}  // namespace

std::expected<long long, DbError> schema_version(SQLite::Database& connection) {
  try {
    SQLite::Statement query(connection, "PRAGMA user_version");
    query.executeStep();
    return query.getColumn(0).getInt64();
  } catch (const SQLite::Exception& e) {
    return std::unexpected(db_error_from(e));
  }
}

std::expected<void, DbError> migrate(SQLite::Database& connection, std::span<const std::string_view> steps) {
  auto version = schema_version(connection);
  if (!version) return std::unexpected(version.error());
  const auto last = static_cast<long long>(steps.size());
  for (long long step = *version < 0 ? 1 : *version + 1; step <= last; ++step) {
    try {
      run_step(connection, steps[static_cast<std::size_t>(step - 1)], static_cast<std::size_t>(step));
    } catch (const SQLite::Exception& e) {
      return std::unexpected(db_error_from(e));
    }
  }
  return {};
}

std::expected<SQLite::Database, DbError> open_database(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  make_private_file(file);
  try {
    SQLite::Database connection(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                kBusyTimeoutMs);
    sqlite3_extended_result_codes(connection.getHandle(), 1);
    // Before anything writes (switching to WAL rewrites the header): a newer
    // build's schema is left exactly as it is.
    auto version = schema_version(connection);
    if (!version) return std::unexpected(version.error());
    if (*version > kSchemaVersion) return std::unexpected(DbError::newer());
    connection.exec(kConfiguration);
    if (auto migrated = migrate(connection, kMigrationSteps); !migrated) {
      return std::unexpected(migrated.error());
    }
    return connection;
  } catch (const SQLite::Exception& e) {
    return std::unexpected(db_error_from(e));
  }
}

}  // namespace tv::db
