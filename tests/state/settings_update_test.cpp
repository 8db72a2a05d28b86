// The one road of a settings change, on a real "voice.db".
#include "settings/store.hpp"
#include "state/settings_update.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::state {
namespace {

class SettingsUpdateTest : public tv::testing::StoreTest {
 protected:
  void SetUp() override {
    auto made = init_state_db(runtime_, dir_, std::make_shared<runtime::ManualClock>(1'767'225'600'000));
    ASSERT_TRUE(made.has_value());
    local_ = *made;
  }

  // Sets the tone to `tone`, noting what the followers were told.
  std::expected<std::optional<SettingsChange>, std::string> set_tone(std::string tone, bool set_when_unsaved) {
    SettingsUpdate update{
        .change = [tone](const settings::Settings& current) -> std::optional<settings::Settings> {
          settings::Settings next = current;
          next.ai_tone = tone;
          return next;
        },
        .after_set = [this](const SettingsChange& change) { told_.push_back(change.next.ai_tone); },
        .set_when_unsaved = set_when_unsaved,
    };
    return run(update_settings(*local_, std::move(update)));
  }

  std::string stored_tone() {
    auto loaded = run(settings::load_settings(local_->db));
    return loaded ? loaded->ai_tone : "<unreadable>";
  }

  std::shared_ptr<Local> local_;
  std::vector<std::string> told_;
};

TEST_F(SettingsUpdateTest, AChangeIsStoredSetAndToldWithTheRecordBefore) {
  const std::string before = local_->settings.get().ai_tone;
  auto changed = set_tone("casual", false);
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->previous.ai_tone, before);
  EXPECT_EQ(local_->settings.get().ai_tone, "casual");
  EXPECT_EQ(stored_tone(), "casual");
  EXPECT_EQ(told_, std::vector<std::string>{"casual"});
}

TEST_F(SettingsUpdateTest, NoNextRecordChangesNothing) {
  SettingsUpdate update{.change = [](const settings::Settings&) { return std::optional<settings::Settings>(); },
                        .after_set = [this](const SettingsChange&) { told_.push_back("told"); }};
  auto changed = run(update_settings(*local_, std::move(update)));
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);
  EXPECT_TRUE(told_.empty());
}

// A setting the user chose is refused with the store's error; a remembered
// choice stays for the run.
TEST_F(SettingsUpdateTest, AFailedSaveChangesMemoryOnlyForARememberedChoice) {
  const std::string before = local_->settings.get().ai_tone;
  exec(local_->db, "DROP TABLE settings");
  for (bool set_when_unsaved : {false, true}) {
    SCOPED_TRACE(set_when_unsaved ? "remembered choice" : "user's setting");
    told_.clear();
    auto changed = set_tone("casual", set_when_unsaved);
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().find("settings"), std::string::npos) << changed.error();
    EXPECT_EQ(local_->settings.get().ai_tone, set_when_unsaved ? "casual" : before);
    EXPECT_EQ(told_.size(), set_when_unsaved ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tv::state
