// Cloud history with the real program: signed in to an account whose cloud
// history is on, it pulls what the service holds and pushes a dictation
// once it is saved.
#include "e2e/scenario.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace tv::e2e {
namespace {

constexpr auto step_limit = DictationScenario::step_limit;

class CloudHistory : public ::testing::Test {
 protected:
  void TearDown() override {
    scenario_.stop();
    if (HasFailure() && scenario_.program()) {
      std::cerr << "--- the program's log ---\n" << scenario_.program()->log();
    }
  }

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

  DictationScenario scenario_{"сайн байна уу"};
  const test::DevService& service_ = scenario_.service();
};

TEST_F(CloudHistory, PullsTheCloudsRecordsAndPushesANewDictation) {
  service_.control("PUT", "/account/user",
                   {{"id", "user-1"},
                    {"email", "demo@taviren.mn"},
                    {"emailVerified", true},
                    {"name", "Demo"},
                    {"settings", {{"cloudHistory", true}}}});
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

}  // namespace
}  // namespace tv::e2e
