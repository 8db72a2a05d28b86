#include "settings/store.hpp"
#include "support/store_fixture.hpp"

namespace tv::settings {
namespace {

class SettingsStoreTest : public tv::testing::StoreTest {
 protected:
  db::Db db_ = open_db();
};

TEST_F(SettingsStoreTest, NoRowLoadsTheDefaults) {
  EXPECT_EQ(run(load_settings(db_)), Settings{});
}

TEST_F(SettingsStoreTest, SavedRecordIsLoadedAndOverwritten) {
  Settings first;
  first.language = "en-US";
  ASSERT_TRUE(run(save_settings(db_, first)).has_value());
  Settings second = first;
  second.tail_ms = 0;
  second.onboarded = true;
  ASSERT_TRUE(run(save_settings(db_, second)).has_value());

  EXPECT_EQ(run(load_settings(db_)), second);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM settings"), 1);
  EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), settings_json(second));
}

TEST_F(SettingsStoreTest, UnreadableRowLoadsTheDefaultsAndStaysUntouched) {
  for (const char* stored : {"not json", R"({"tailMs":-5})", "[]", R"({"aiTone":"a","aiTone":"b"})"}) {
    SCOPED_TRACE(stored);
    exec(db_, std::string("INSERT OR REPLACE INTO settings (key, value) VALUES ('app', '") + stored + "')");
    EXPECT_EQ(run(load_settings(db_)), Settings{});
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), stored);
  }
}

TEST_F(SettingsStoreTest, DatabaseFailureIsReported) {
  exec(db_, "DROP TABLE settings");
  auto loaded = run(load_settings(db_));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(db::db_error_text(loaded.error()), "no such table: settings");
  auto saved = run(save_settings(db_, Settings{}));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(db::db_error_text(saved.error()), "no such table: settings");
}

}  // namespace
}  // namespace tv::settings
