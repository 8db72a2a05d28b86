// The start-up check on a real "voice.db" whose pages were overwritten.
#include "db/integrity.hpp"
#include "db/open.hpp"
#include "support/damaged_store.hpp"
#include "support/store_fixture.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tv::db {
namespace {

class IntegrityTest : public tv::testing::StoreTest {
 protected:
  // A closed file of 3,000 dictations.
  void make_file() { tv::testing::write_dictations(db_path(), 3000); }
  void overwrite_page(const std::string& query) { tv::testing::overwrite_page(db_path(), query); }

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
