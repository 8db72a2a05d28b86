// The start-up check on a real "voice.db" whose pages were overwritten.
#include "db/integrity.hpp"
#include "db/open.hpp"
#include "support/store_fixture.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace tv::db {
namespace {

class IntegrityTest : public tv::testing::StoreTest {
 protected:
  // A closed file of 3,000 dictations, every page written to the file.
  void make_file() {
    auto c = open_database(db_path());
    ASSERT_TRUE(c);
    c->exec("BEGIN");
    SQLite::Statement insert(*c,
                             "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, "
                             "word_count) VALUES (?1, ?2, ?2, 'FREE', ?3, 'google-cloud', 3)");
    for (int i = 0; i < 3000; ++i) {
      insert.bind(1, "id-" + std::to_string(i));
      insert.bind(2, "2026-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z");
      insert.bind(3, "сайн байна уу " + std::to_string(i));
      insert.exec();
      insert.reset();
    }
    c->exec("COMMIT");
    c->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // Overwrites the page `query` names (one row, one page number) with bytes
  // that are no b-tree page at all.
  void overwrite_page(const std::string& query) {
    long long page = 0;
    long long size = 0;
    {
      SQLite::Database c(db_path(), SQLite::OPEN_READONLY);
      page = c.execAndGet(query).getInt64();
      size = c.execAndGet("PRAGMA page_size").getInt64();
    }
    std::fstream file(db_path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * size);
    const std::string garbage(static_cast<std::size_t>(size), '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }

  static std::string quick_check(SQLite::Database& c) { return c.execAndGet("PRAGMA quick_check").getString(); }
};

TEST_F(IntegrityTest, AnIntactFileIsLeftAsItIs) {
  make_file();
  auto c = open_database(db_path());
  ASSERT_TRUE(c);
  auto report = check_and_rebuild_indexes(*c, db_path());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->intact);
}

// A damaged index went unnoticed: the program ran on a file SQLite calls
// malformed. REINDEX alone fails on that same damage.
TEST_F(IntegrityTest, ADamagedIndexIsRebuiltAndNothingIsLost) {
  make_file();
  overwrite_page("SELECT rootpage FROM sqlite_schema WHERE name = 'idx_history_created'");
  auto c = open_database(db_path());
  ASSERT_TRUE(c);
  ASSERT_NE(quick_check(*c), "ok");
  EXPECT_THROW(c->exec("REINDEX"), SQLite::Exception);

  auto report = check_and_rebuild_indexes(*c, db_path());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_FALSE(report->intact);
  EXPECT_FALSE(report->findings.empty());
  EXPECT_EQ(quick_check(*c), "ok");
  EXPECT_EQ(c->execAndGet("SELECT count(*) FROM history").getInt64(), 3000);
  EXPECT_EQ(c->execAndGet("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL").getInt64(),
            3);
  EXPECT_EQ(c->execAndGet("SELECT id FROM history ORDER BY created_at DESC, id LIMIT 1").getString(), "id-1049");
  EXPECT_EQ(c->execAndGet("SELECT count(*) FROM history_fts WHERE history_fts MATCH 'байна'").getInt64(), 3000);
}

TEST_F(IntegrityTest, ADamagedTableIsAnError) {
  make_file();
  // A page of the table's b-tree below its root.
  overwrite_page("SELECT max(pageno) FROM dbstat WHERE name = 'history' AND pagetype = 'leaf'");
  auto c = open_database(db_path());
  ASSERT_TRUE(c);
  auto report = check_and_rebuild_indexes(*c, db_path());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().code & 0xFF, SQLITE_CORRUPT) << report.error().message;
  // Nothing was taken out of the schema.
  EXPECT_EQ(c->execAndGet("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL").getInt64(),
            3);
}

}  // namespace
}  // namespace tv::db
