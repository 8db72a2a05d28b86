#include "settings/store.hpp"
#include "log/log.hpp"
#include "support/store_fixture.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace tv::settings {
namespace {

class SettingsStoreTest : public tv::testing::StoreTest {
 protected:
  db::Db db_ = open_db();
};

TEST_F(SettingsStoreTest, NoRowLoadsTheDefaults) { EXPECT_EQ(run(load_settings(db_)), Settings{}); }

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

// A record this build cannot read (a later version's `activation`, for
// one) gives the defaults for what does not read, with a WARN naming the
// member, and stays readable for that version: untouched until a save, and
// copied where saving never writes. The members that do read keep their
// values: one unknown value must not switch analytics back on.
TEST_F(SettingsStoreTest, UnreadableRowLoadsTheDefaultsAndIsKept) {
  struct Case {
    std::string stored;
    std::string field;  // named in the WARN; empty: the record as a whole
    Settings loaded{};
  };
  Settings kept_shortcut;
  kept_shortcut.basic_shortcut = "Ctrl+Shift";
  kept_shortcut.product_analytics = false;
  Settings kept_language;
  kept_language.language = "en-US";
  for (const Case& c : {Case{"not json", ""}, Case{R"({"tailMs":-5,"language":"en-US"})", "tailMs", kept_language},
                        Case{"[]", ""}, Case{R"({"aiTone":"a","aiTone":"b"})", "aiTone"},
                        Case{R"({"basicShortcut":"Ctrl+Shift","activation":"doubleTap","productAnalytics":false})",
                             "activation", kept_shortcut}}) {
    SCOPED_TRACE(c.stored);
    exec(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES ('app', '" + c.stored + "')");
    std::ostringstream logged;
    log::install(log::Settings{log::choose_filter("warn"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    EXPECT_EQ(run(load_settings(db_)), c.loaded);
    log::install(log::Settings{log::Filter(), false});
    EXPECT_NE(logged.str().find(c.field.empty()
                                    ? "WARN taviren_voice_lib::settings: the stored settings could not be read"
                                    : "WARN taviren_voice_lib::settings: a stored setting could not be read"),
              std::string::npos)
        << logged.str();
    EXPECT_NE(logged.str().find("field=" + c.field + (c.field.empty() ? "" : " ")), std::string::npos)
        << logged.str();
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), c.stored);
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"), c.stored);

    ASSERT_TRUE(run(save_settings(db_, Settings{})).has_value());
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"), c.stored);
  }
}

TEST_F(SettingsStoreTest, DatabaseFailureIsReported) {
  exec(db_, "DROP TABLE settings");
  auto loaded = run(load_settings(db_));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(db::error_text(loaded.error()), "no such table: settings");
  auto saved = run(save_settings(db_, Settings{}));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(db::error_text(saved.error()), "no such table: settings");
}

}  // namespace
}  // namespace tv::settings
