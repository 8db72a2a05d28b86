/*
 * Gives the history tests a database of their own and a way to insert rows in a chosen state,
 * without going through the code that saves dictations.
 */
#pragma once
// History rows written straight into a real database, for the readers' tests.

#include "support/store_fixture.hpp"

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

namespace tv::history {

class HistoryTest : public tv::testing::StoreTest {
 protected:
  struct Row {
    std::string id;
    std::string created_at = "2026-01-01T00:00:00.000Z";
    std::string original = "text";
    std::optional<std::string> processed{};
    std::string sync_status = "local_only";
    bool deleted = false;
  };

  // Parameter ?2 fills both created_at and updated_at, and a deleted row gets the same time as
  // deleted_at. A bind without a value stores NULL. A failed insert throws, which ends the test.
  void add(const Row& row) {
    auto job = [row](SQLite::Database& c) -> std::expected<void, db::DbError> {
      SQLite::Statement insert(
          c,
          "INSERT INTO history (id, created_at, updated_at, mode, original_text, processed_text, "
          "stt_engine, word_count, sync_status, deleted_at) VALUES (?1, ?2, ?2, 'FREE', ?3, ?4, "
          "'google-direct', 1, ?5, ?6)");
      insert.bind(1, row.id);
      insert.bind(2, row.created_at);
      insert.bind(3, row.original);
      if (row.processed) insert.bind(4, *row.processed);
      else insert.bind(4);
      insert.bind(5, row.sync_status);
      if (row.deleted) insert.bind(6, row.created_at);
      else insert.bind(6);
      insert.exec();
      return {};
    };
    auto added = run(db_.call(std::move(job)));
    if (!added) throw std::runtime_error(added.error().message);
  }

  db::Db db_ = open_db();
};

}  // namespace tv::history
