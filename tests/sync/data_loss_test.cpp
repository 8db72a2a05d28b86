// What a faulty or confused service must never cost the user: rows deleted
// without a delete change, rows marked synced that the service never stored,
// a history stuck behind one page or one record, dictations that never sync.
#include "installation.hpp"
#include "sync/cloud_history.hpp"

#include "log/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace {

using tv::sync::SyncError;
using tv::test::Installation;

nlohmann::json record(const std::string& id, const std::string& text) {
  return {{"id", id},
          {"createdAt", "2026-03-01T00:00:00.000Z"},
          {"updatedAt", "2026-03-01T00:00:00.000Z"},
          {"type", "FREE"},
          {"originalText", text},
          {"sttEngine", "google-cloud"},
          {"wordCount", 1}};
}

// A text of `letters` Cyrillic letters: two bytes each on the wire.
std::string cyrillic(std::size_t letters) {
  std::string text;
  text.reserve(letters * 2);
  for (std::size_t i = 0; i < letters; ++i) text += "ж";
  return text;
}

class DataLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.h.service.control("PUT", "/account/user", tv::test::sync_user(true));
    a.sign_in(a.h.service);
  }
  void fault(nlohmann::json fault) const { a.h.service.control("POST", "/sync/faults", fault); }
  std::size_t stored_at_service() const { return a.h.service.control("GET", "/sync/store").at("records").size(); }
  std::string count(const std::string& where) { return a.text("SELECT count(*) FROM history WHERE " + where); }
  std::string queued() { return a.text("SELECT count(*) FROM sync_queue"); }

  Installation a;
};

// A service that lost or misrouted the account, or a proxy answering an
// empty page, looks like a user who deleted everything: nothing is deleted,
// the rows go back to the service.
TEST_F(DataLossTest, AResetFollowedByAnEmptyFeedDeletesNoRow) {
  for (int i = 0; i < 40; ++i) a.save("dictation " + std::to_string(i));
  ASSERT_TRUE(a.sync());
  ASSERT_EQ(count("sync_status = 'synced'"), "40");
  ASSERT_EQ(stored_at_service(), 40u);

  // The feed's two answers, as a service that lost the account gives them.
  for (const nlohmann::json& page :
       {nlohmann::json{
            {"changes", nlohmann::json::array()}, {"cursor", nullptr}, {"hasMore", false}, {"resetRequired", true}},
        nlohmann::json{{"changes", nlohmann::json::array()},
                       {"cursor", nullptr},
                       {"hasMore", false},
                       {"resetRequired", false}}}) {
    a.h.service.script({{"method", "GET"}, {"path", "/v1/transcriptions/changes"}, {"once", true}, {"json", page}});
  }
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(count("1"), "40");
  EXPECT_EQ(count("sync_status = 'pending'"), "40");
  EXPECT_EQ(queued(), "40");

  ASSERT_TRUE(a.sync());
  EXPECT_EQ(count("sync_status = 'synced'"), "40");
  EXPECT_EQ(queued(), "0");
  EXPECT_EQ(stored_at_service(), 40u);
}

// Results whose ids name no item were paired by position: ten unsent rows
// marked synced, which the next reset's full pull then deleted.
TEST_F(DataLossTest, ResultsNamingNoItemMarkNothingSynced) {
  for (int i = 0; i < 10; ++i) a.save("dictation " + std::to_string(i));
  nlohmann::json results = nlohmann::json::array();
  for (int i = 1; i <= 10; ++i) results.push_back({{"id", "x" + std::to_string(i)}, {"status", "ok"}});
  a.h.service.script(
      {{"method", "POST"}, {"path", "/v1/transcriptions/batch"}, {"once", true}, {"json", {{"results", results}}}});
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(stored_at_service(), 0u);
  EXPECT_EQ(count("sync_status = 'pending'"), "10");
  EXPECT_EQ(queued(), "10");

  fault({{"area", "feed"}, {"kind", "reset"}, {"once", true}});
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(count("sync_status = 'synced'"), "10");
  EXPECT_EQ(stored_at_service(), 10u);
}

// 200 records of 15,000 letters pass the 4 MiB reply limit as one page.
TEST_F(DataLossTest, APageOverTheReplyLimitArrivesInSmallerPages) {
  nlohmann::json records = nlohmann::json::array();
  const std::string long_text = cyrillic(15'000);
  for (int i = 0; i < 200; ++i) records.push_back(record("long-" + std::to_string(1000 + i), long_text));
  a.h.service.control("POST", "/sync/seed", {{"records", records}});

  ASSERT_TRUE(a.sync());
  EXPECT_EQ(count("sync_status = 'synced'"), "200");
  auto pages = a.h.service.requests("GET", "/v1/transcriptions/changes");
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages[0].query.at("limit"), "200");
  EXPECT_EQ(pages[1].query.at("limit"), "100");
  EXPECT_FALSE(a.sync_state->status.get().offline);
}

// A record past the 4 MiB reply limit stopped the download for good: the
// records after it never arrived, and every cycle asked eight times again.
TEST_F(DataLossTest, ARecordAloneOverTheReplyLimitArrivesAndSoDoThoseAfterIt) {
  nlohmann::json records = nlohmann::json::array({record("huge", cyrillic(2'200'000))});
  for (int i = 0; i < 10; ++i) records.push_back(record("after-" + std::to_string(i), "ok"));
  a.h.service.control("POST", "/sync/seed", {{"records", records}});

  ASSERT_TRUE(a.sync());
  EXPECT_EQ(count("sync_status = 'synced'"), "11");
  EXPECT_EQ(a.text("SELECT length(original_text) FROM history WHERE id = 'huge'"), "2200000");
  EXPECT_EQ(a.h.service.requests("GET", "/v1/transcriptions/changes").back().query.at("limit"), "1")
      << "the rest of that pull asks for one change a page";

  a.h.service.clear_requests();
  ASSERT_TRUE(a.sync());
  auto next = a.h.service.requests("GET", "/v1/transcriptions/changes");
  ASSERT_EQ(next.size(), 1u) << "the cursor is past the record";
  EXPECT_EQ(next[0].query.at("limit"), "200");
}

TEST_F(DataLossTest, ARecordPastEvenTheLimitOfAOneChangePageIsAWarnedFailureNotOffline) {
  const std::size_t letters = tv::sync::single_change_reply_limit / 2 + 1;
  a.h.service.control("POST", "/sync/seed",
                      {{"records", nlohmann::json::array({record("huge", cyrillic(letters))})}});
  std::ostringstream log;
  tv::log::install(tv::log::Settings{tv::log::choose_filter("taviren_voice_lib=info"), false},
                   std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  const auto synced = a.sync();
  tv::log::install(tv::log::Settings{tv::log::Filter(), false});
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error(), SyncError::reply_too_large());
  EXPECT_FALSE(a.sync_state->status.get().offline);
  EXPECT_NE(log.str().find("WARN"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("too large to download"), std::string::npos) << log.str();
}

// One record the service refuses (a 400 for its whole batch) used to hold
// back the 49 others for ever and show the history offline.
TEST_F(DataLossTest, ARefusedRecordHoldsBackNeitherTheOthersNorTheStatus) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(a.save("dictation " + std::to_string(i)));
  fault({{"area", "batch"}, {"kind", "refuse"}, {"id", ids[2]}});
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(stored_at_service(), 4u);
  EXPECT_EQ(count("sync_status = 'synced'"), "4");
  EXPECT_EQ(a.text("SELECT sync_status FROM history WHERE id = '" + ids[2] + "'"), "failed");
  EXPECT_EQ(a.text("SELECT last_error FROM sync_queue WHERE entity_id = '" + ids[2] + "'"),
            "sync failed: INVALID_ITEM");
  EXPECT_FALSE(a.sync_state->status.get().offline);
}

// Dictations saved while cloud history was off sync once the account shows
// it on, whoever switched it.
TEST_F(DataLossTest, CloudHistorySwitchedOnElsewhereQueuesTheLocalOnlyRows) {
  a.h.service.control("PUT", "/account/user", tv::test::sync_user(false));
  a.h.run(a.h.manager->fetch_account());
  auto follow = [this] {
    return a.h.run(tv::sync::follow_cloud_history(a.local->db, a.h.manager->auth_snapshot(), *a.h.clock));
  };
  EXPECT_FALSE(follow());
  a.save("while off", {}, false);
  a.save("also while off", {}, false);
  EXPECT_FALSE(follow());

  a.h.service.control("PUT", "/account/user", tv::test::sync_user(true));
  a.h.run(a.h.manager->fetch_account());
  EXPECT_TRUE(follow());
  EXPECT_FALSE(follow());
  EXPECT_EQ(queued(), "2");
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(stored_at_service(), 2u);
  EXPECT_EQ(count("sync_status = 'synced'"), "2");
}

}  // namespace
