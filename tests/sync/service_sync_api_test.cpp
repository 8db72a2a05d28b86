// The service implementation of SyncApi over the wire.
#include "installation.hpp"

#include <gtest/gtest.h>

namespace {

using tv::sync::SyncError;
using tv::test::Installation;

// The fixture's API talks to a fake service over HTTP, so the tests can script the replies and
// afterwards inspect the exact requests. post and fetch run one call to its end and return either
// the response or a SyncError.
class ServiceSyncApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user is put on the service before sign_in runs against it, so each test starts with a
    // session for that account.
    a.h.service.control("PUT", "/account/user", tv::test::sync_user(true));
    a.sign_in(a.h.service);
  }
  std::expected<tv::sync::BatchResponse, SyncError> post(std::vector<tv::sync::GenericJson> items) {
    return a.h.run(a.api.post_batch(std::move(items)));
  }
  std::expected<tv::sync::ChangesResponse, SyncError> fetch(std::optional<std::string> cursor) {
    // The shared page size ends up in the query, which is why CursorsArriveIntact expects
    // limit=200.
    return a.h.run(a.api.fetch_changes(std::move(cursor), tv::sync::changes_page_size));
  }
  Installation a;
};

// The id doubles as the text, so a test can predict the whole request body from two arguments.
tv::sync::GenericJson upsert(const std::string& id, const std::string& updated_at) {
  return {{"op", "upsert"}, {"transcription", {{"id", id}, {"updatedAt", updated_at}, {"originalText", id}}}};
}

TEST_F(ServiceSyncApiTest, RepliesMapToResultsOrSyncErrors) {
  struct Case {
    const char* name;
    nlohmann::json reply;
    // Every row sets this, and the checks below dereference it without testing, so a new row has
    // to name an error.
    std::optional<SyncError> error;
    // Each scripted reply is used up by one request. With a single 401, the repeated request would
    // get the service's ordinary answer and the call would not fail.
    int times = 1;  // a 401 is sent again once after a refresh
  };
  const std::vector<Case> cases{
      {"401", {{"status", 401}, {"json", {{"error", {{"code", "UNAUTHORIZED"}}}}}}, SyncError::offline(), 2},
      {"403",
       {{"status", 403}, {"json", {{"error", {{"code", "CLOUD_HISTORY_OFF"}}}}}},
       SyncError::cloud_history_off()},
      {"500", {{"status", 500}}, SyncError::offline()},
      {"204", {{"status", 204}}, SyncError::offline()},
      {"404 without code", {{"status", 404}, {"body", "no"}}, SyncError::failed("INTERNAL_ERROR")},
      {"400 with code",
       {{"status", 400}, {"json", {{"error", {{"code", "TOO_MANY_ITEMS"}}}}}},
       SyncError::failed("TOO_MANY_ITEMS")},
      {"2xx without its members", {{"status", 200}, {"json", {{"other", 1}}}}, SyncError::offline()},
      {"2xx not JSON", {{"status", 200}, {"body", "<html>"}}, SyncError::offline()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both routes are scripted before either call, since one case checks the post and the fetch
    // against the same error.
    for (const char* path : {"/v1/transcriptions/batch", "/v1/transcriptions/changes"}) {
      auto reply = c.reply;
      reply["path"] = path;
      reply["once"] = true;
      for (int i = 0; i < c.times; ++i) a.h.service.script(reply);
    }
    auto posted = post({upsert("h1", "2026-01-01T00:00:00.000Z")});
    auto fetched = fetch(std::nullopt);
    ASSERT_FALSE(posted);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(posted.error(), *c.error);
    EXPECT_EQ(fetched.error(), *c.error);
  }
  // Requests pile up over all cases, so the first entry is the post of the 401 case. Only the
  // token's prefix is compared, because the token itself may differ from run to run.
  auto sent = a.h.service.requests("POST", "/v1/transcriptions/batch");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].header("authorization").rfind("Bearer ", 0), 0u);
  EXPECT_EQ(sent[0].header("x-installation-id"), "install-1");
  // Members go out in byte order: originalText precedes updatedAt although upsert lists them the
  // other way round.
  EXPECT_EQ(
      sent[0].body,
      R"({"items":[{"op":"upsert","transcription":{"id":"h1","originalText":"h1","updatedAt":"2026-01-01T00:00:00.000Z"}}]})");
}

TEST_F(ServiceSyncApiTest, SignedOutSendsNothing) {
  // A second installation that has never signed in is needed, because SetUp has already given the
  // fixture's own one a session.
  Installation signed_out;
  EXPECT_EQ(signed_out.h.run(signed_out.api.post_batch({})).error(), SyncError::offline());
  EXPECT_EQ(signed_out.h.run(signed_out.api.fetch_changes(std::nullopt, tv::sync::changes_page_size)).error(),
            SyncError::offline());
  // The unfiltered list covers every route, so an attempt to refresh a token would fail the test
  // too.
  EXPECT_TRUE(signed_out.h.service.requests().empty());
}

TEST_F(ServiceSyncApiTest, TheServiceSettlesEachItem) {
  a.h.service.control("POST", "/sync/seed",
                      {{"records", {{{"id", "newer"}, {"updatedAt", "2026-06-01T00:00:00.000Z"}}}}});
  // One item for each outcome. The seeded record is from June and the upsert from January, so it
  // is stale; deleting an id the service does not know is ok; an unknown op is invalid without
  // spoiling its neighbours.
  auto results = post({upsert("fresh", "2026-01-01T00:00:00.000Z"),
                       upsert("newer", "2026-01-01T00:00:00.000Z"),
                       {{"op", "delete"}, {"id", "unknown"}, {"deletedAt", "2026-01-01T00:00:00.000Z"}},
                       {{"op", "rename"}, {"id", "x"}}});
  ASSERT_TRUE(results);
  EXPECT_EQ(results->results, (std::vector<tv::sync::BatchResult>{
                                  {"fresh", "ok"}, {"newer", "stale"}, {"unknown", "ok"}, {"x", "invalid"}}));
}

TEST_F(ServiceSyncApiTest, CursorsArriveIntact) {
  a.h.service.control("POST", "/sync/seed",
                      {{"records", {{{"id", "h1"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}}}}});
  auto first = fetch(std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->cursor);
  // A cursor made of plain letters and digits would pass even without escaping, so the test first
  // makes sure that it holds a character that needs it.
  EXPECT_NE(first->cursor->find_first_of("+/="), std::string::npos);
  EXPECT_EQ(first->changes.size(), 1u);
  auto next = fetch(first->cursor);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->reset_required) << "the service knew the cursor";
  EXPECT_TRUE(next->changes.empty());

  auto asked = a.h.service.requests("GET", "/v1/transcriptions/changes");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].raw_query, "limit=200");
  // The decoded value must equal the cursor as it was received. The raw query on the next line
  // shows the leading plus sent as %2B; a bare plus would be decoded as a space.
  EXPECT_EQ(asked[1].query["cursor"], *first->cursor);
  EXPECT_EQ(asked[1].raw_query.rfind("limit=200&cursor=%2B", 0), 0u);
}

}  // namespace
