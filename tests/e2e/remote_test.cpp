// The service's configuration, UI strings and synchronised preferences with
// the real program: what it fetches at start is kept in "remote.json" in its
// data directory, a configuration changed on the service reaches the running
// program and its recogniser, and a preference changed while signed out is
// sent once the session is back.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"
#include "remote/cache.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace tv::e2e {
namespace {

constexpr auto start_limit = DictationScenario::start_limit;
constexpr auto step_limit = DictationScenario::step_limit;
constexpr std::string_view stream_path = "/v1/speech/stream";

// Long enough for the recogniser's checks of an override.
const std::string first_key = "e2eRemoteSpeechKeyNumberOne";
const std::string second_key = "e2eRemoteSpeechKeyNumberTwo";

class RemoteConfiguration : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  std::filesystem::path cache_path() const { return scenario_.home().data_dir() / "remote.json"; }

  // "remote.json" as the program last wrote it; null while there is none.
  nlohmann::json cache() const {
    std::ifstream file(cache_path());
    if (!file) return nullptr;
    return nlohmann::json::parse(file, nullptr, false);
  }

  // The member at `pointer` of "remote.json", or null.
  nlohmann::json cached(const char* pointer) const {
    const nlohmann::json file = cache();
    const nlohmann::json::json_pointer at(pointer);
    return file.is_object() && file.contains(at) ? file.at(at) : nlohmann::json();
  }

  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return scenario_.wait_until(done, limit);
  }

  DictationScenario scenario_{"сайн байна уу"};
  const test::DevService& service_ = scenario_.service();
};

TEST_F(RemoteConfiguration, KeptAtStartThenFollowedWhileRunningDownToTheRecogniser) {
  // Access tokens that need renewing every few seconds: each renewal fetches
  // the account, whose revisions tell the program what changed.
  service_.control("PUT", "/account/tokens", {{"accessTokenExpiresIn", 62}});
  service_.control("PUT", "/remote/config",
                   {{"rev", "c1"}, {"speech", {{"key", first_key}}}, {"links", {{"help", "/help-one"}}}});
  service_.control("PUT", "/remote/strings", {{"rev", "s1"}, {"messages", {{"tray", {{"quit", "Гарах!"}}}}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  ASSERT_TRUE(
      wait_until([&] { return cached("/config/rev") == "c1" && cached("/strings/rev") == "s1"; }, start_limit))
      << cache();
  EXPECT_EQ(cached("/config/speech/key"), first_key) << "the file keeps the recogniser's key";
  EXPECT_EQ(cached("/config/links"), nlohmann::json({{"help", "/help-one"}}));
  EXPECT_EQ(cached("/strings/messages"), nlohmann::json({{"tray", {{"quit", "Гарах!"}}}}));
  const auto fetches = service_.requests("GET", "/v1/app/config");
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.front().query.value("platform", ""), "linux");
  EXPECT_FALSE(fetches.front().query.value("version", "").empty());
  EXPECT_FALSE(fetches.front().has_header("authorization")) << "the configuration is fetched without a token";

  service_.control("PUT", "/remote/config", {{"rev", "c2"}, {"speech", {{"key", second_key}}}});
  ASSERT_TRUE(wait_until([&] { return cached("/config/rev") == "c2"; }, step_limit)) << cache();
  EXPECT_EQ(cached("/config/speech/key"), second_key);
  EXPECT_EQ(service_.requests("GET", "/v1/app/strings").size(), 1u) << "unchanged strings are not fetched again";

  // The one-shot recogniser (the stream refused) is the one that sends the key.
  service_.script({{"method", "GET"},
                   {"path", stream_path},
                   {"status", 401},
                   {"json", {{"error", {{"code", "unauthorized"}}}}}});
  service_.control("POST", "/speech/recognize", {{"transcript", "сайн байна уу"}});
  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  ASSERT_TRUE(wait_until([&] { return !service_.control("GET", "/speech/recognize").empty(); }, step_limit));
  const nlohmann::json recognised = service_.control("GET", "/speech/recognize");
  EXPECT_EQ(recognised.at(0).at("query").value("key", ""), second_key)
      << "the recogniser uses the configuration in force";
}

TEST_F(RemoteConfiguration, APreferenceChangedSignedOutIsSentOnceSignedIn) {
  // What a signed-out run leaves behind: the setting saved, the change
  // pending in "remote.json".
  ASSERT_NO_THROW(scenario_.use_settings([](settings::Settings& s) { s.ai_tone = "casual"; }));
  remote::Stored left;
  left.pending_preferences.ai_tone = "casual";
  std::ofstream(cache_path()) << remote::remote_cache_json(left);
  service_.control("PUT", "/remote/preferences", {{"rev", "4"}});

  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  ASSERT_TRUE(
      wait_until([&] { return !service_.requests("PATCH", "/v1/users/me/preferences").empty(); }, step_limit));
  EXPECT_EQ(service_.requests("PATCH", "/v1/users/me/preferences").front().json(),
            nlohmann::json({{"aiTone", "casual"}}))
      << "only the pending change is sent";
  EXPECT_EQ(service_.control("GET", "/remote/preferences").at("preferences").at("aiTone"), "casual");
  EXPECT_TRUE(wait_until([&] { return cached("/preferencesRev") == "5"; }, step_limit)) << cache();
  EXPECT_EQ(cached("/pendingPreferences"), nlohmann::json::object()) << cache();
}

}  // namespace
}  // namespace tv::e2e
