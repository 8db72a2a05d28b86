// Cloud history with the real program: signed in to an account whose cloud
// history is on, it pulls what the service holds and pushes a dictation
// once it is saved; a service that lost the account costs it no row.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace tv::e2e {
namespace {

constexpr auto step_limit = DictationScenario::step_limit;

class CloudHistory : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  // "text:sync_status" of every live row, oldest first.
  std::vector<std::string> local_rows() const {
    std::vector<std::string> rows;
    if (!std::filesystem::exists(scenario_.home().voice_db())) return rows;
    SQLite::Database db(scenario_.home().voice_db().string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT original_text || ':' || sync_status FROM history WHERE deleted_at IS NULL "
                            "ORDER BY created_at");
    while (query.executeStep()) rows.push_back(query.getColumn(0).getString());
    return rows;
  }

  std::vector<std::string> cloud_texts() const {
    std::vector<std::string> texts;
    const nlohmann::json store = service_.control("GET", "/sync/store");
    for (const auto& record : store["records"]) {
      texts.push_back(record.value("originalText", ""));
    }
    return texts;
  }

  void use_cloud_history_account() const {
    service_.control("PUT", "/account/user",
                     {{"id", "user-1"},
                      {"email", "demo@taviren.mn"},
                      {"emailVerified", true},
                      {"name", "Demo"},
                      {"settings", {{"cloudHistory", true}}}});
  }

  DictationScenario scenario_{"сайн байна уу"};
  const test::DevService& service_ = scenario_.service();
};

TEST_F(CloudHistory, PullsTheCloudsRecordsAndPushesANewDictation) {
  use_cloud_history_account();
  service_.control("POST", "/sync/seed",
                   {{"records",
                     {{{"id", "0190aaaa-0000-7000-8000-000000000001"},
                       {"createdAt", "2026-01-01T00:00:00.000Z"},
                       {"updatedAt", "2026-01-01T00:00:00.000Z"},
                       {"type", "FREE"},
                       {"originalText", "from the web"},
                       {"wordCount", 3}}}}});
  service_.control(
      "POST", "/speech/stream",
      {{"onStop", {{{"send", {{"type", "final"}, {"text", "сайн байна уу"}}}}, {{"send", {{"type", "end"}}}}}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  EXPECT_TRUE(scenario_.wait_until([&] { return local_rows() == std::vector<std::string>{"from the web:synced"}; },
                                   step_limit))
      << "the first cycle pulled the cloud's record";

  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  const std::vector<std::string> both{"from the web:synced", "Сайн байна уу:synced"};
  EXPECT_TRUE(scenario_.wait_until([&] { return local_rows() == both; }, step_limit))
      << "the saved dictation woke the worker, which pushed it";
  const auto texts = cloud_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Сайн байна уу"), texts.end());
  auto uploads = service_.requests("POST", "/v1/transcriptions/batch");
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().json()["items"][0]["transcription"]["platform"], "linux");
}

// A service that lost or misrouted the account answers the program's cursor
// with {"changes":[],"cursor":null,"hasMore":false,"resetRequired":true} and
// then an empty full feed. That once took the local history to nothing while
// nobody had deleted anything: the rows must stay and go back to the service.
TEST_F(CloudHistory, AServiceThatLostTheAccountDeletesNoRowAndGetsThemBack) {
  // Access tokens renewed every few seconds: each renewal wakes the worker.
  service_.control("PUT", "/account/tokens", {{"accessTokenExpiresIn", 62}});
  use_cloud_history_account();
  nlohmann::json records = nlohmann::json::array();
  std::vector<std::string> synced;
  std::vector<std::string> texts;
  for (int i = 10; i < 50; ++i) {
    const std::string at = "2026-01-01T00:00:" + std::to_string(i) + ".000Z";
    texts.push_back("from the web " + std::to_string(i));
    synced.push_back(texts.back() + ":synced");
    records.push_back({{"id", "0190aaaa-0000-7000-8000-0000000000" + std::to_string(i)},
                       {"createdAt", at},
                       {"updatedAt", at},
                       {"type", "FREE"},
                       {"originalText", texts.back()},
                       {"wordCount", 4}});
  }
  service_.control("POST", "/sync/seed", {{"records", records}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));
  ASSERT_TRUE(scenario_.wait_until([&] { return local_rows() == synced; }, step_limit))
      << "the first cycle pulled the cloud's records";

  service_.clear_requests();
  service_.control("DELETE", "/sync/store");
  std::size_t fewest = synced.size();
  const bool back = scenario_.wait_until(
      [&] {
        const auto rows = local_rows();
        fewest = std::min(fewest, rows.size());
        return rows == synced && cloud_texts().size() == texts.size();
      },
      DictationScenario::start_limit);
  EXPECT_EQ(fewest, synced.size()) << "no local row was deleted";
  ASSERT_TRUE(back) << "the rows went back to the service";
  auto in_cloud = cloud_texts();
  std::sort(in_cloud.begin(), in_cloud.end());
  EXPECT_EQ(in_cloud, texts);

  // What the program asked: its cursor (answered with the reset), then the
  // whole feed (empty), before it sent the rows again.
  const auto pulls = service_.requests("GET", "/v1/transcriptions/changes");
  const auto full = std::find_if(pulls.begin(), pulls.end(),
                                 [](const test::RecordedRequest& r) { return !r.query.contains("cursor"); });
  ASSERT_NE(full, pulls.end()) << "no full pull after the reset";
  ASSERT_NE(full, pulls.begin());
  EXPECT_TRUE(std::prev(full)->query.contains("cursor"));
  std::size_t upserts = 0;
  for (const auto& batch : service_.requests("POST", "/v1/transcriptions/batch")) {
    const nlohmann::json body = batch.json();
    for (const auto& item : body["items"]) upserts += item.value("op", "") == "upsert" ? 1 : 0;
  }
  EXPECT_EQ(upserts, texts.size());
}

}  // namespace
}  // namespace tv::e2e
