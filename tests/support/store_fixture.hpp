#pragma once
// A real "voice.db" in a fresh temporary directory, and a runtime to await on.

#include "db/db.hpp"
#include "db/open.hpp"
#include "runtime/runtime.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tv::testing {

inline std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "tv-store-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  return made;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : dir_(make_temp_dir()), runtime_(runtime::RuntimeOptions{.workers = 2, .blocking_threads = 4}) {}
  ~StoreTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path db_path() const { return dir_ / "voice.db"; }

  // Opens (and migrates) the file, then hands it to the blocking pool.
  db::Db open_db() {
    auto connection = db::open_database(db_path());
    if (!connection) throw std::runtime_error(connection.error().message);
    return db::Db(std::move(*connection), runtime_.blocking());
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_, std::move(task));
  }

  // Runs one statement and returns its first column as text ("" when NULL,
  // "<none>" when there is no row).
  std::string query_text(const db::Db& db, std::string sql) {
    auto result = run(
        db.call([sql = std::move(sql)](SQLite::Database& c) -> std::expected<std::string, db::DbError> {
          SQLite::Statement q(c, sql);
          if (!q.executeStep()) return std::string("<none>");
          return q.getColumn(0).getString();
        }));
    if (!result) throw std::runtime_error(result.error().message);
    return *result;
  }

  std::int64_t query_int(const db::Db& db, std::string sql) { return std::stoll(query_text(db, std::move(sql))); }

  void exec(const db::Db& db, std::string sql) {
    auto result = run(db.call([sql = std::move(sql)](SQLite::Database& c) -> std::expected<void, db::DbError> {
      c.exec(sql);
      return {};
    }));
    if (!result) throw std::runtime_error(result.error().message);
  }

  // Every later insert into `table` fails with SQLite's error "disk full".
  void refuse_inserts(const db::Db& db, const std::string& table) {
    exec(db, "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
                 " BEGIN SELECT RAISE(FAIL, 'disk full'); END");
  }

  std::filesystem::path dir_;
  runtime::Runtime runtime_;
};

}  // namespace tv::testing
