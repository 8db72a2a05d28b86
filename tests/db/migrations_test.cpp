#include "db/open.hpp"
#include "db/schema.hpp"
#include "support/store_fixture.hpp"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace tv::db {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class MigrationTest : public tv::testing::StoreTest {
 protected:
  SQLite::Database raw() { return SQLite::Database(db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }

  // A file as an older build left it: the first `steps` steps applied.
  void make_file_at(std::size_t steps) {
    auto c = raw();
    ASSERT_TRUE(migrate(c, std::span(kMigrationSteps).first(steps)).has_value());
  }

  static long long version_of(SQLite::Database& c) { return *schema_version(c); }

  static std::set<std::pair<std::string, std::string>> objects(SQLite::Database& c) {
    std::set<std::pair<std::string, std::string>> out;
    SQLite::Statement q(c, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (q.executeStep()) out.emplace(q.getColumn(0).getString(), q.getColumn(1).getString());
    return out;
  }
};

TEST_F(MigrationTest, NewFileEndsAtTheNewestSchemaWithEveryObject) {
  auto opened = open_database(db_path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  EXPECT_EQ(version_of(*opened), 3);

  const std::set<std::pair<std::string, std::string>> expected{
      {"table", "history"},
      {"index", "idx_history_created"},
      {"table", "history_fts"},
      {"table", "history_fts_data"},
      {"table", "history_fts_idx"},
      {"table", "history_fts_docsize"},
      {"table", "history_fts_config"},
      {"trigger", "history_ai"},
      {"trigger", "history_ad"},
      {"trigger", "history_au"},
      {"table", "ai_results"},
      {"index", "idx_ai_results_history"},
      {"table", "telemetry_queue"},
      {"table", "sync_queue"},
      {"table", "settings"},
      {"table", "kv"},
      {"table", "dictation_log"},
      {"index", "idx_dictation_log_at"},
  };
  EXPECT_EQ(objects(*opened), expected);
}

struct ColumnInfo {
  std::string name;
  std::string type;
  bool not_null;
  std::string default_value;  // "" for none
  int primary_key;
  bool operator==(const ColumnInfo&) const = default;
};

void PrintTo(const ColumnInfo& c, std::ostream* os) {
  *os << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "") << " default=" << c.default_value
      << " pk=" << c.primary_key;
}

std::vector<ColumnInfo> columns_of(SQLite::Database& c, const std::string& table) {
  std::vector<ColumnInfo> out;
  SQLite::Statement q(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  q.bind(1, table);
  while (q.executeStep()) {
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0,
                   q.getColumn(3).getString(), q.getColumn(4).getInt()});
  }
  return out;
}

TEST_F(MigrationTest, TablesHaveExactlyTheirColumns) {
  auto c = std::move(*open_database(db_path()));
  const std::vector<std::pair<std::string, std::vector<ColumnInfo>>> tables{
      {"history",
       {{"id", "TEXT", false, "", 1},
        {"created_at", "TEXT", true, "", 0},
        {"updated_at", "TEXT", true, "", 0},
        {"mode", "TEXT", true, "", 0},
        {"original_text", "TEXT", true, "", 0},
        {"processed_text", "TEXT", false, "", 0},
        {"operation", "TEXT", false, "", 0},
        {"processing_status", "TEXT", true, "'none'", 0},
        {"ai_model", "TEXT", false, "", 0},
        {"stt_engine", "TEXT", true, "", 0},
        {"word_count", "INTEGER", true, "", 0},
        {"audio_duration_ms", "INTEGER", false, "", 0},
        {"target_app", "TEXT", false, "", 0},
        {"sync_status", "TEXT", true, "'local_only'", 0},
        {"deleted_at", "TEXT", false, "", 0},
        {"language", "TEXT", true, "'mn-MN'", 0}}},
      {"ai_results",
       {{"id", "TEXT", false, "", 1},
        {"history_id", "TEXT", true, "", 0},
        {"operation", "TEXT", true, "", 0},
        {"tone", "TEXT", true, "", 0},
        {"text", "TEXT", true, "", 0},
        {"model", "TEXT", true, "", 0},
        {"selected", "INTEGER", true, "0", 0},
        {"edited", "INTEGER", true, "0", 0},
        {"created_at", "TEXT", true, "", 0}}},
      {"telemetry_queue",
       {{"id", "INTEGER", false, "", 1}, {"payload", "TEXT", true, "", 0}, {"created_at", "TEXT", true, "", 0}}},
      {"sync_queue",
       {{"id", "INTEGER", false, "", 1},
        {"entity", "TEXT", true, "", 0},
        {"entity_id", "TEXT", true, "", 0},
        {"op", "TEXT", true, "", 0},
        {"attempts", "INTEGER", true, "0", 0},
        {"next_attempt_at", "TEXT", true, "", 0},
        {"last_error", "TEXT", false, "", 0}}},
      {"settings", {{"key", "TEXT", false, "", 1}, {"value", "TEXT", true, "", 0}}},
      {"kv", {{"key", "TEXT", false, "", 1}, {"value", "TEXT", true, "", 0}}},
      {"dictation_log",
       {{"at_ms", "INTEGER", true, "", 0},
        {"words", "INTEGER", true, "", 0},
        {"speech_ms", "INTEGER", true, "", 0}}},
  };
  for (const auto& [table, expected] : tables) {
    EXPECT_THAT(columns_of(c, table), ElementsAreArray(expected)) << table;
  }
}

TEST_F(MigrationTest, ConnectionIsConfiguredAndTheFileIsPrivate) {
  const auto nested = dir_ / "a" / "b" / "voice.db";
  auto c = std::move(*open_database(nested));
  const std::vector<std::pair<const char*, std::string>> pragmas{
      {"PRAGMA journal_mode", "wal"}, {"PRAGMA foreign_keys", "1"}, {"PRAGMA busy_timeout", "5000"}};
  for (const auto& [pragma, value] : pragmas) {
    SQLite::Statement q(c, pragma);
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), value) << pragma;
  }
  struct stat info {};
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MigrationTest, ExistingFileWithLooseModeIsMadePrivate) {
  { auto c = raw(); }
  ::chmod(db_path().c_str(), 0644);
  ASSERT_TRUE(open_database(db_path()).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(db_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MigrationTest, OlderFilesReceiveOnlyTheMissingSteps) {
  struct Case {
    long long start;
    bool history_before;  // whether step 1 already ran
  };
  for (const Case& k : {Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(k.start);
    std::filesystem::remove(db_path());
    make_file_at(static_cast<std::size_t>(k.start));
    {
      auto c = raw();
      // A row written by the older build keeps its data and gets the default language.
      c.exec(
          "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, "
          "word_count) VALUES ('old', 't', 't', 'FREE', 'сайн байна уу', 'google-direct', 3)");
    }
    auto c = std::move(*open_database(db_path()));
    EXPECT_EQ(version_of(c), 3);
    SQLite::Statement q(c, "SELECT original_text, language FROM history WHERE id = 'old'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "сайн байна уу");
    EXPECT_EQ(q.getColumn(1).getString(), "mn-MN");
    EXPECT_TRUE(objects(c).contains({"table", "dictation_log"}));
  }
}

TEST_F(MigrationTest, VersionDecidesWhichStepsRun) {
  struct Case {
    long long version;
    long long after;
    bool creates_tables;
  };
  // A file claiming version 3 gets no step: the empty file stays empty.
  for (const Case& k : {Case{3, 3, false}, Case{-4, 3, true}, Case{0, 3, true}}) {
    SCOPED_TRACE(k.version);
    std::filesystem::remove(db_path());
    raw().exec("PRAGMA user_version=" + std::to_string(k.version));
    auto c = std::move(*open_database(db_path()));
    EXPECT_EQ(version_of(c), k.after);
    EXPECT_EQ(objects(c).contains({"table", "history"}), k.creates_tables);
  }
}

TEST_F(MigrationTest, FailingStepKeepsEarlierStepsAndReportsSqliteMessage) {
  make_file_at(1);
  raw().exec("CREATE TABLE dictation_log (x)");

  auto opened = open_database(db_path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, DbErrorKind::Sqlite);
  EXPECT_EQ(error_text(opened.error()), "table dictation_log already exists");

  auto c = raw();
  EXPECT_EQ(version_of(c), 1);
  EXPECT_TRUE(objects(c).contains({"table", "history"}));
}

TEST_F(MigrationTest, FailingStepIsRolledBackWhole) {
  const std::array<std::string_view, 3> steps{
      "CREATE TABLE one (x);", "CREATE TABLE two (x); CREATE TABLE broken (", "CREATE TABLE three (x);"};
  auto c = raw();
  auto migrated = migrate(c, steps);
  ASSERT_FALSE(migrated.has_value());
  EXPECT_THAT(migrated.error().message, HasSubstr("incomplete input"));
  EXPECT_EQ(version_of(c), 1);
  EXPECT_TRUE(objects(c).contains({"table", "one"}));
  EXPECT_FALSE(objects(c).contains({"table", "two"}));
  EXPECT_FALSE(objects(c).contains({"table", "three"}));

  // The next start resumes with the failed step.
  const std::array<std::string_view, 3> fixed{steps[0], "CREATE TABLE two (x);", steps[2]};
  ASSERT_TRUE(migrate(c, fixed).has_value());
  EXPECT_EQ(version_of(c), 3);
}

// A file a newer build wrote is refused before anything touches it.
TEST_F(MigrationTest, NewerSchemaIsRefusedAndTheFileStaysByteForByte) {
  make_file_at(kMigrationSteps.size());
  raw().exec("INSERT INTO settings (key, value) VALUES ('app', '{}'); PRAGMA user_version = " +
             std::to_string(kSchemaVersion + 1));
  auto bytes = [&] {
    std::ifstream in(db_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();

  auto opened = open_database(db_path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, DbErrorKind::Newer);
  EXPECT_EQ(error_text(opened.error()), "voice.db was written by a newer version of Taviren Voice");
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal"));
}

}  // namespace
}  // namespace tv::db
