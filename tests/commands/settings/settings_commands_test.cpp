/*
 * Checks what a settings update does in its several places: the reply, the stored row, the record
 * in memory, the session configuration and the patch for the remote preferences. The fixture puts
 * a known record in memory and collects what the command hands to its two callbacks, so a test can
 * see whether, how often and with what they were called. The last test runs an update and a
 * shortcut save against each other while the database is blocked, to show that neither loses the
 * other's change.
 */
#include "commands/settings/settings_commands.hpp"
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "json/write.hpp"
#include "app/dictation/session_config.hpp"
#include "support/store_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>

#include <chrono>
#include <future>

namespace tv::commands {
namespace {

using settings::Settings;

class SettingsCommandsTest : public tv::testing::StoreTest {
 protected:
  void SetUp() override {
    auto local = state::init_state_db(runtime_, dir_, std::make_shared<runtime::ManualClock>(0));
    ASSERT_TRUE(local.has_value());
    local_ = *local;
    // This record differs from the defaults in its language and both shortcuts. A request that
    // leaves the language out therefore shows up as a change back to mn-MN, while the tone, equal
    // to the default, stays out of the patch.
    Settings current;
    current.basic_shortcut = "Ctrl+Shift";
    current.ai_shortcut = "Ctrl+Shift+KeyB";
    current.language = "en-US";
    current.ai_tone = "formal";
    local_->settings.set(current);
  }

  std::expected<json::Json, std::string> update(const std::string& argument) {
    auto requested = settings::read_settings(argument);
    // An argument that does not parse throws, so a mistake in a test's JSON cannot pass for a
    // rejection by the command.
    if (!requested) throw std::runtime_error(requested.error());
    // The callbacks only record. The first receives the full settings and keeps the session
    // configuration derived from them; the second receives just the changed preferences.
    return run(settings_update(
        *local_, *requested,
        [this](const Settings& s) { configs_.push_back(app::dictation::session_config_from_settings(s)); },
        [this](const remote::Preferences& p) { patches_.push_back(remote::preferences_json(p)); }));
  }

  std::string stored() { return query_text(local_->db, "SELECT value FROM settings WHERE key = 'app'"); }

  std::shared_ptr<state::Local> local_;
  std::vector<session::SessionConfig> configs_;
  std::vector<std::string> patches_;
};

TEST_F(SettingsCommandsTest, GetRepliesTheRecordHeldInMemory) {
  EXPECT_EQ(json::write(settings_get(*local_)), settings::settings_json(local_->settings.get()));
}

TEST_F(SettingsCommandsTest, UpdateStoresConfiguresAndReportsThePatch) {
  struct Case {
    const char* name;
    std::string argument;
    // A request replaces the whole record: fields it leaves out return to their defaults. Only the
    // shortcuts are carried over from the current record.
    std::function<void(Settings&)> expected;  // applied to the defaults with the current shortcuts
    session::SessionConfig config;
    const char* patch;
  };
  // The same value can differ by destination. A tailMs of 5000 is stored and sent as 5000 but
  // reaches the session as 2000, and the language " english " is stored and sent with its spaces
  // while the session falls back to mn-MN. Fields such as injectMethod and onboarded are stored
  // but never appear in a patch.
  const std::vector<Case> cases{
      {"missing language is the default, not the current one",
       R"({"aiTone":"formal"})",
       [](Settings&) {},
       {.language = "mn-MN", .tail_ms = 600, .capitalize_first = true, .trailing_period = false},
       R"({"language":"mn-MN"})"},
      {"shortcuts only change through their own command",
       R"({"language":"en-US","basicShortcut":"Alt","aiShortcut":"Alt+KeyZ"})",
       [](Settings& s) { s.language = "en-US"; },
       {.language = "en-US", .tail_ms = 600, .capitalize_first = true, .trailing_period = false},
       "{}"},
      {"invalid language is kept but not recognised",
       R"({"language":" english "})",
       [](Settings& s) { s.language = " english "; },
       {.language = "mn-MN", .tail_ms = 600, .capitalize_first = true, .trailing_period = false},
       R"({"language":" english "})"},
      {"long tail is stored, the session gets at most 2000 ms",
       R"({"language":"en-US","tailMs":5000})",
       [](Settings& s) {
         s.language = "en-US";
         s.tail_ms = 5000;
       },
       {.language = "en-US", .tail_ms = 2000, .capitalize_first = true, .trailing_period = false},
       R"({"tailMs":5000})"},
      {"no tail",
       R"({"language":"en-US","tailMs":0})",
       [](Settings& s) {
         s.language = "en-US";
         s.tail_ms = 0;
       },
       {.language = "en-US", .tail_ms = 0, .capitalize_first = true, .trailing_period = false},
       R"({"tailMs":0})"},
      {"local-only change sends an empty patch",
       R"({"language":"en-US","injectMethod":"type","onboarded":true})",
       [](Settings& s) {
         s.language = "en-US";
         s.inject_method = settings::InjectMethod::Type;
         s.onboarded = true;
       },
       {.language = "en-US",
        .tail_ms = 600,
        .capitalize_first = true,
        .trailing_period = false,
        .type_directly = true},
       "{}"},
      {"tone and activation",
       R"({"language":"en-US","aiTone":"casual","activation":{"toggle":null},"trailingPeriod":true})",
       [](Settings& s) {
         s.language = "en-US";
         s.ai_tone = "casual";
         s.activation = settings::Activation::Toggle;
         s.trailing_period = true;
       },
       {.language = "en-US", .tail_ms = 600, .capitalize_first = true, .trailing_period = true, .toggle = true},
       R"({"activation":"toggle","trailingPeriod":true,"aiTone":"casual"})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Puts the starting record back in memory, so each patch is measured against the same settings
    // and not against the previous case's result.
    SetUp();
    configs_.clear();
    patches_.clear();
    Settings expected;
    expected.basic_shortcut = "Ctrl+Shift";
    expected.ai_shortcut = "Ctrl+Shift+KeyB";
    k.expected(expected);

    auto reply = update(k.argument);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(json::write(*reply), settings::settings_json(expected));
    EXPECT_EQ(stored(), settings::settings_json(expected));
    EXPECT_EQ(local_->settings.get(), expected);
    // A single expected element also proves that the callback ran exactly once.
    EXPECT_THAT(configs_, ::testing::ElementsAre(k.config));
    EXPECT_THAT(patches_, ::testing::ElementsAre(k.patch));
  }
}

TEST_F(SettingsCommandsTest, UnchangedUpdateStillSavesConfiguresAndSendsAnEmptyPatch) {
  const std::string current = settings::settings_json(local_->settings.get());
  ASSERT_TRUE(update(current).has_value());
  EXPECT_EQ(stored(), current);
  EXPECT_EQ(configs_.size(), 1u);
  EXPECT_THAT(patches_, ::testing::ElementsAre("{}"));
}

TEST_F(SettingsCommandsTest, FailedSaveChangesNothing) {
  const Settings before = local_->settings.get();
  // With the table gone the save fails. The record in memory and both callbacks must still be
  // untouched, so the command may act on the new settings only after the save has succeeded.
  exec(local_->db, "DROP TABLE settings");
  auto reply = update(R"({"tailMs":0})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "no such table: settings");
  EXPECT_EQ(json::write(settings_get(*local_)), settings::settings_json(before));
  EXPECT_TRUE(configs_.empty());
  EXPECT_TRUE(patches_.empty());
}

// A shortcut save that comes while "settings_update" waits for its own save
// must not be undone by it: the update read the record before the new
// shortcut, and writers hold the settings-writer lock across read, save and
// replace. The two writers run on an executor the test steps by hand while
// the database is held, so their interleaving is fixed.
TEST_F(SettingsCommandsTest, AShortcutSavedDuringAnUpdateIsKept) {
  std::promise<void> release;
  std::promise<void> holding;
  // Occupies the database: it reports that it is running, then blocks until the test lets go.
  // Sharing the future keeps the lambda copyable, which a plain std::future capture would not.
  auto hold_db = [&holding,
                  released = release.get_future().share()](SQLite::Database&) -> std::expected<void, db::DbError> {
    holding.set_value();
    released.wait();
    return {};
  };
  auto held = boost::asio::co_spawn(runtime_.executor(), local_->db.call(hold_db), boost::asio::use_future);
  // No writer may start before the database is really held, or the update could finish its save
  // before the shortcut save begins.
  holding.get_future().wait();

  boost::asio::io_context writers;
  // Without outstanding work the context would stop, and later poll and run_for calls would return
  // at once without running anything.
  auto keep_running = boost::asio::make_work_guard(writers);
  auto requested = settings::read_settings(R"({"language":"en-US","aiTone":"casual"})");
  ASSERT_TRUE(requested);
  auto updated = boost::asio::co_spawn(writers,
                                       settings_update(
                                           *local_, *requested, [](const Settings&) {},
                                           [](const remote::Preferences&) {}),
                                       boost::asio::use_future);
  writers.poll();  // the update has read the record and waits for the database
  auto shortcut_saved = boost::asio::co_spawn(
      writers, shortcuts::save_shortcut_texts(*local_, "Alt+Super", "Alt+Super+KeyV"), boost::asio::use_future);
  // Lets the second writer go as far as it can while the first is still waiting. With the lock
  // held it cannot read the record yet; without the lock it would read the one from before the
  // update.
  writers.poll();
  release.set_value();

  auto ready = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The writers advance only while this thread runs their context, so calling get() on the futures
  // straight away would block for good. The deadline turns a deadlock between the two into a
  // failed assertion.
  while (!(ready(updated) && ready(shortcut_saved)) && std::chrono::steady_clock::now() < deadline) {
    writers.run_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ready(updated) && ready(shortcut_saved));
  ASSERT_TRUE(held.get());
  ASSERT_TRUE(updated.get());
  ASSERT_TRUE(shortcut_saved.get());

  // Holds both changes: language and tone from the update, chords from the shortcut save. Had the
  // update written back what it read at the start, Ctrl+Shift would have returned.
  Settings expected;
  expected.language = "en-US";
  expected.ai_tone = "casual";
  expected.basic_shortcut = "Alt+Super";
  expected.ai_shortcut = "Alt+Super+KeyV";
  EXPECT_EQ(settings::settings_json(local_->settings.get()), settings::settings_json(expected));
  EXPECT_EQ(stored(), settings::settings_json(expected));
}

}  // namespace
}  // namespace tv::commands
