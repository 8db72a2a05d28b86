#include "settings/store.hpp"
#include "state/local.hpp"
#include "support/log_capture.hpp"
#include "support/store_fixture.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tv::state {
namespace {

constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01

class InitStateDbTest : public tv::testing::StoreTest {
 protected:
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(kNow);

  std::expected<std::shared_ptr<Local>, db::DbError> init() { return init_state_db(runtime_, dir_, clock_); }
};

TEST_F(InitStateDbTest, FreshDirectoryStartsWithDefaults) {
  auto local = init();
  ASSERT_TRUE(local.has_value()) << local.error().message;
  EXPECT_EQ((*local)->settings.get(), settings::Settings{});
  EXPECT_EQ(query_int((*local)->db, "PRAGMA user_version"), 3);
  struct stat info {};
  ASSERT_EQ(::stat(db_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InitStateDbTest, StoredSettingsAreLoadedAndUnreadableOnesReplacedByDefaults) {
  settings::Settings stored;
  stored.language = "en-US";
  stored.onboarded = true;
  {
    db::Db db = open_db();
    ASSERT_TRUE(run(settings::save_settings(db, stored)).has_value());
  }
  EXPECT_EQ((*init())->settings.get(), stored);

  {
    db::Db db = open_db();
    exec(db, "UPDATE settings SET value = '{\"tailMs\":\"long\"}'");
  }
  EXPECT_EQ((*init())->settings.get(), settings::Settings{});
}

// A settings table the database cannot read does not stop the start, but
// the user's settings are gone for the run: the log says why.
TEST_F(InitStateDbTest, SettingsThatCannotBeLoadedStartWithTheDefaultsAndAnError) {
  {
    db::Db db = open_db();
    exec(db, "DROP TABLE settings");
  }
  tv::testing::LogCapture capture("taviren_voice_lib::state=error");
  auto local = init();
  ASSERT_TRUE(local.has_value()) << local.error().message;
  EXPECT_EQ((*local)->settings.get(), settings::Settings{});
  EXPECT_THAT(capture.lines(),
              ::testing::Contains("ERROR taviren_voice_lib::state: the stored settings could not be "
                                  "loaded; the defaults apply err=no such table: settings"));
}

TEST_F(InitStateDbTest, AFileThatCannotBeOpenedFailsTheStart) {
  std::filesystem::create_directories(dir_ / "voice.db");  // a directory where the file belongs
  auto unopenable = init();
  ASSERT_FALSE(unopenable.has_value());
  EXPECT_EQ(unopenable.error().kind, db::DbErrorKind::Sqlite);
}

}  // namespace
}  // namespace tv::state
