#include "db/columns.hpp"
#include "support/store_fixture.hpp"

#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tv::db {
namespace {

using Void = std::expected<void, DbError>;

class DbCallTest : public tv::testing::StoreTest {
 protected:
  Db db_ = open_db();
};

TEST_F(DbCallTest, FailingStatementReportsSqliteMessageUnchanged) {
  auto result = run(db_.call([](SQLite::Database& c) -> Void {
    SQLite::Statement q(c, "SELECT * FROM nowhere");
    return {};
  }));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, DbErrorKind::Sqlite);
  EXPECT_EQ(error_text(result.error()), "no such table: nowhere");
  EXPECT_EQ(result.error().code, SQLITE_ERROR);
}

TEST_F(DbCallTest, ConstraintFailureCarriesExtendedCode) {
  exec(db_, "INSERT INTO kv (key, value) VALUES ('k', 'v')");
  auto result = run(db_.call([](SQLite::Database& c) -> Void {
    c.exec("INSERT INTO kv (key, value) VALUES ('k', 'w')");
    return {};
  }));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(error_text(result.error()), "UNIQUE constraint failed: kv.key");
}

TEST_F(DbCallTest, ClosureThatThrowsIsATaskFailureAndTheNextCallWorks) {
  auto failed = run(db_.call([](SQLite::Database&) -> Void { throw std::logic_error("bug"); }));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, DbErrorKind::Join);
  EXPECT_EQ(error_text(failed.error()), "database task failed");

  exec(db_, "INSERT INTO kv (key, value) VALUES ('after', 'ok')");
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'after'"), "ok");
}

TEST_F(DbCallTest, ClosureResultIsReturnedAsItCame) {
  auto value = run(db_.call([](SQLite::Database&) -> std::expected<int, DbError> { return 42; }));
  EXPECT_EQ(value, 42);
  auto error = run(db_.call([](SQLite::Database&) -> std::expected<int, DbError> {
    return std::unexpected(DbError::sqlite(5, "database is locked"));
  }));
  EXPECT_EQ(error.error(), DbError::sqlite(5, "database is locked"));
}

// A transaction left open by a failing closure would otherwise be inherited
// by whichever call runs next: its writes would join the abandoned ones and
// its own BEGIN would fail.
TEST_F(DbCallTest, FailedClosureNeverLeavesItsTransactionOpen) {
  struct Case {
    const char* name;
    std::function<Void(SQLite::Database&)> body;
  };
  const std::vector<Case> cases{
      {"returns an error",
       [](SQLite::Database& c) -> Void {
         c.exec("BEGIN DEFERRED");
         c.exec("INSERT INTO kv (key, value) VALUES ('half', 'done')");
         return std::unexpected(DbError::sqlite(1, "gave up"));
       }},
      {"statement throws",
       [](SQLite::Database& c) -> Void {
         c.exec("BEGIN DEFERRED");
         c.exec("INSERT INTO kv (key, value) VALUES ('half', 'done')");
         c.exec("INSERT INTO nowhere VALUES (1)");
         return {};
       }},
      {"other exception",
       [](SQLite::Database& c) -> Void {
         c.exec("BEGIN DEFERRED");
         c.exec("INSERT INTO kv (key, value) VALUES ('half', 'done')");
         throw std::runtime_error("bug");
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(run(db_.call(k.body)).has_value());
    auto next = run(db_.call([](SQLite::Database& c) -> std::expected<bool, DbError> {
      const bool autocommit = sqlite3_get_autocommit(c.getHandle()) != 0;
      c.exec("BEGIN DEFERRED");
      c.exec("COMMIT");
      return autocommit;
    }));
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_TRUE(*next);
    EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'half'"), "<none>");
  }
}

TEST_F(DbCallTest, ConcurrentCallsNeverInterleave) {
  exec(db_, "INSERT INTO kv (key, value) VALUES ('n', '0')");
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto increment = [&]() -> runtime::Task<Void> {
    auto job = [&](SQLite::Database& c) -> Void {
      if (inside.fetch_add(1) != 0) overlapped = true;
      // Read, give the other threads every chance to run, then write back.
      SQLite::Statement read(c, "SELECT value FROM kv WHERE key = 'n'");
      read.executeStep();
      const int n = std::stoi(read.getColumn(0).getString());
      read.reset();
      for (int i = 0; i < 50; ++i) std::this_thread::yield();
      SQLite::Statement write(c, "UPDATE kv SET value = ?1 WHERE key = 'n'");
      write.bind(1, std::to_string(n + 1));
      write.exec();
      inside.fetch_sub(1);
      return {};
    };
    co_return co_await db_.call(std::move(job));
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&] { EXPECT_TRUE(run(increment()).has_value()); });
  }
  for (auto& t : callers) t.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(query_text(db_, "SELECT value FROM kv WHERE key = 'n'"), "16");
}

TEST_F(DbCallTest, ColumnReadsRefuseUnexpectedTypes) {
  exec(db_, "CREATE TABLE t (a, b)");
  exec(db_, "INSERT INTO t VALUES (NULL, 'x')");
  struct Case {
    const char* name;
    std::function<void(const SQLite::Statement&)> read;
    bool fails;
  };
  const std::vector<Case> cases{
      {"text of NULL", [](const auto& q) { column_text(q, 0); }, true},
      {"optional text of NULL", [](const auto& q) { EXPECT_EQ(column_optional_text(q, 0), std::nullopt); }, false},
      {"integer of NULL", [](const auto& q) { column_int64(q, 0); }, true},
      {"optional integer of NULL", [](const auto& q) { EXPECT_EQ(column_optional_int64(q, 0), std::nullopt); },
       false},
      {"integer of text", [](const auto& q) { column_optional_int64(q, 1); }, true},
      {"text of text", [](const auto& q) { EXPECT_EQ(column_text(q, 1), "x"); }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto result = run(db_.call([&](SQLite::Database& c) -> Void {
      SQLite::Statement q(c, "SELECT a, b FROM t");
      q.executeStep();
      k.read(q);
      return {};
    }));
    EXPECT_EQ(!result.has_value(), k.fails);
    if (!result) {
      EXPECT_EQ(result.error().kind, DbErrorKind::Sqlite);
      EXPECT_EQ(result.error().code, SQLITE_MISMATCH);
    }
  }
}

}  // namespace
}  // namespace tv::db
