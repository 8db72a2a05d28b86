#include "settings/store.hpp"
#include "log/log.hpp"
#include "support/log_capture.hpp"
#include "support/store_fixture.hpp"

#include <SQLiteCpp/Statement.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace tv::settings {
namespace {

enum class Storage { text, blob };

class SettingsStoreTest : public tv::testing::StoreTest {
 protected:
  // Stores `row` as the settings row, whatever bytes it holds, as text or,
  // as another SQLite writer may, as a blob.
  void store_row(const std::string& row, Storage storage = Storage::text) {
    auto stored = run(db_.call([row, storage](SQLite::Database& c) -> std::expected<void, db::DbError> {
      SQLite::Statement insert(c, "INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ?1)");
      if (storage == Storage::blob) {
        insert.bind(1, row.data(), static_cast<int>(row.size()));
      } else {
        insert.bind(1, row);
      }
      insert.exec();
      return {};
    }));
    if (!stored) throw std::runtime_error(stored.error().message);
  }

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
    exec(db_, "DELETE FROM settings WHERE key = 'app.unreadable'");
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

// One bad member in voice.db costs only itself, also at the next save, which
// writes the others back as they were (the onboarding stays done). Its WARN
// names it and why, never its bytes.
TEST_F(SettingsStoreTest, ARowWithOneBadMemberKeepsTheOthersAcrossTheNextSave) {
  struct Case {
    const char* name;
    std::string member;
    const char* field;
    std::string value;  // never in the log
  };
  const Case cases[] = {
      {"byte that is not UTF-8", "\"aiTone\":\"cas\xFFual\"", "aiTone", "\xFF"},
      {"tail above its largest value", R"("tailMs":999999)", "tailMs", "999999"},
      {"tone this build does not know", R"("aiTone":"angry")", "aiTone", "angry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM settings");
    const std::string row = R"({"onboarded":true,"productAnalytics":false,)" + c.member + R"(,"language":"en-US"})";
    store_row(row);
    std::ostringstream logged;
    log::install(log::Settings{log::choose_filter("warn"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    auto read = run(load_settings(db_));
    log::install(log::Settings{log::Filter(), false});
    ASSERT_TRUE(read.has_value());
    Settings loaded = *read;
    Settings expected;
    expected.onboarded = true;
    expected.product_analytics = false;
    expected.language = "en-US";
    EXPECT_EQ(loaded, expected);
    EXPECT_NE(logged.str().find("WARN taviren_voice_lib::settings: a stored setting could not be read; its default "
                                "applies and the stored record is kept field=" +
                                std::string(c.field) + " err="),
              std::string::npos)
        << logged.str();
    EXPECT_EQ(logged.str().find(c.value), std::string::npos) << "the value is not logged";
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"), row);

    loaded.trailing_period = true;  // the user's next change
    ASSERT_TRUE(run(save_settings(db_, loaded)).has_value());
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), settings_json(loaded));
    EXPECT_EQ(run(load_settings(db_)), loaded);
  }
}

// The first unreadable row is the one kept: a later one is most often that
// damage written back by a save, holding less of what the user had.
TEST_F(SettingsStoreTest, TheFirstUnreadableRowIsKept) {
  store_row(R"({"onboarded":true,"tailMs":-1})");
  run(load_settings(db_));
  ASSERT_TRUE(run(save_settings(db_, Settings{})).has_value());
  store_row("not json");
  EXPECT_EQ(run(load_settings(db_)), Settings{});
  EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"),
            R"({"onboarded":true,"tailMs":-1})");
}

// A row another SQLite writer stored as a blob (a restore tool, for one) is
// read as the text its bytes hold, so the user's settings apply: analytics
// stay off, the onboarding stays done. A blob that does not read takes the
// road of any unreadable row. Either way the next save writes the row as
// text, so the user's changes hold from then on.
TEST_F(SettingsStoreTest, ABlobRowIsReadAsItsTextAndTheNextSaveWritesText) {
  struct Case {
    const char* name;
    std::string bytes;
    Settings loaded;
    bool kept_aside;  // copied under app.unreadable, with a WARN
  };
  Settings stored;
  stored.product_analytics = false;
  stored.onboarded = true;
  stored.language = "en-US";
  Settings onboarded;
  onboarded.onboarded = true;
  const Case cases[] = {
      {"a record", settings_json(stored), stored, false},
      {"a record with a bad member", R"({"onboarded":true,"tailMs":-1})", onboarded, true},
      {"no record", "not json", Settings{}, true},
      {"nothing", "", Settings{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM settings");
    store_row(c.bytes, Storage::blob);
    std::vector<std::string> logged;
    {
      tv::testing::LogCapture capture("warn");
      auto read = run(load_settings(db_));
      logged = capture.lines();
      ASSERT_TRUE(read.has_value()) << db::error_text(read.error());
      EXPECT_EQ(*read, c.loaded);
    }
    EXPECT_EQ(logged.size(), c.kept_aside ? 1u : 0u) << ::testing::PrintToString(logged);
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"),
              c.kept_aside ? c.bytes : "<none>");

    Settings changed = c.loaded;
    changed.trailing_period = true;
    ASSERT_TRUE(run(save_settings(db_, changed)).has_value());
    EXPECT_EQ(query_text(db_, "SELECT typeof(value) FROM settings WHERE key = 'app'"), "text");
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), settings_json(changed));
    EXPECT_EQ(run(load_settings(db_)), changed);
  }
}

// Members a later build wrote are written back after the known ones, in
// their stored order, so going back one version and forward again loses no
// setting; nothing about them is logged or copied aside.
TEST_F(SettingsStoreTest, MembersOfALaterBuildAreWrittenBackAfterTheKnownOnes) {
  store_row(R"({"activation":"toggle","wakeWord":"hey","tailMs":300,"theme":{"dark":[1,2.5,null]},)"
            R"("onboarded":true})");
  std::ostringstream logged;
  log::install(log::Settings{log::choose_filter("warn"), false},
               std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
  Settings loaded = run(load_settings(db_)).value();
  log::install(log::Settings{log::Filter(), false});
  EXPECT_EQ(logged.str(), "");
  EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app.unreadable'"), "<none>");
  EXPECT_EQ(loaded.activation, Activation::Toggle);
  EXPECT_EQ(loaded.tail_ms, 300u);

  const std::string later = R"("wakeWord":"hey","theme":{"dark":[1,2.5,null]}})";
  for (int save = 0; save < 2; ++save) {
    loaded.tail_ms = 1000 + save;
    ASSERT_TRUE(run(save_settings(db_, loaded)).has_value());
    std::string known = settings_json(loaded);
    known.back() = ',';
    EXPECT_EQ(query_text(db_, "SELECT value FROM settings WHERE key = 'app'"), known + later);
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
