/*
 * Checks the parts of sync that need neither a service nor a database. API and database errors are
 * mapped to a SyncError and then to text, replies are read from literal JSON, and the query for a
 * page of changes is compared as a string. The reply tests go through two small helpers that parse
 * the text first and then call the reader, so what is tested is the reader's view of well-formed
 * JSON.
 */
#include "sync/service_sync_api.hpp"
#include "sync/sync_api.hpp"
#include "sync/sync_error.hpp"

#include <gtest/gtest.h>

namespace tv::sync {
namespace {

TEST(SyncErrorTest, TextsAndTheOutcomeTable) {
  EXPECT_EQ(error_text(SyncError::offline()), "offline");
  EXPECT_EQ(error_text(SyncError::cloud_history_off()), "cloud history is off");
  EXPECT_EQ(error_text(SyncError::failed("INTERNAL_ERROR")), "sync failed: INTERNAL_ERROR");

  struct Case {
    api::ApiError error;
    SyncError expected;
  };
  // A 401 counts as offline, just like an unreachable API. A 403 means that cloud history is off
  // even with the code FORBIDDEN, so the status decides there, while the 404 and 400 keep their
  // code as the failure's text.
  for (const Case& c :
       {Case{api::ApiError::unreachable(), SyncError::offline()},
        Case{api::ApiError::with_status(401, "UNAUTHORIZED"), SyncError::offline()},
        Case{api::ApiError::with_status(403, "FORBIDDEN"), SyncError::cloud_history_off()},
        Case{api::ApiError::with_status(404, "INTERNAL_ERROR"), SyncError::failed("INTERNAL_ERROR")},
        Case{api::ApiError::with_status(400, "INVALID"), SyncError::failed("INVALID")}}) {
    EXPECT_EQ(from_api_error(c.error), c.expected) << error_text(c.error);
  }
  EXPECT_EQ(error_text(from_db_error(db::DbError::join())), "sync failed: database task failed");
  // Only the message reaches the text; the number 19 is dropped.
  EXPECT_EQ(error_text(from_db_error(db::DbError::sqlite(19, "CHECK constraint failed: mode"))),
            "sync failed: CHECK constraint failed: mode");
}

std::expected<BatchResponse, json::FieldError> batch(std::string_view text) {
  auto doc = json::parse(text);
  // Throwing keeps a typo in a test's JSON from passing as a reply that the reader refused.
  if (!doc) throw std::runtime_error("not JSON");
  return read_batch_response(*doc);
}

std::expected<ChangesResponse, json::FieldError> changes(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) throw std::runtime_error("not JSON");
  return read_changes_response(*doc);
}

TEST(SyncRepliesTest, BatchRepliesNeedEveryResultWhole) {
  // Unknown members are ignored at both levels, so the service may add some without breaking the
  // client.
  auto read = batch(R"({"results":[{"id":"a","status":"ok","extra":1}],"more":true})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->results, (std::vector<BatchResult>{{"a", "ok"}}));
  // One incomplete result refuses the whole reply. The repeated "results" parses as JSON, so it is
  // the reader that turns it down.
  for (const char* bad : {R"({})", R"({"results":null})", R"({"results":{}})", R"({"results":[{"id":"a"}]})",
                          R"({"results":[{"id":1,"status":"ok"}]})", R"({"results":[],"results":[]})", R"([])"}) {
    EXPECT_FALSE(batch(bad)) << bad;
  }
}

TEST(SyncRepliesTest, ChangesPagesNeedTheirFlags) {
  // The entries of changes are only counted here: even the bare number 1 gets through, so a bad
  // entry does not cost the whole page.
  auto read = changes(R"({"changes":[1,{"op":"x"}],"cursor":null,"hasMore":false,"resetRequired":false})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->changes.size(), 2u);
  EXPECT_FALSE(read->cursor);
  EXPECT_EQ(changes(R"({"changes":[],"cursor":"c","hasMore":true,"resetRequired":false})")->cursor, "c");
  // Both flags and the list are required, a cursor of the wrong type is an error instead of an
  // absent cursor, and a repeated flag is refused.
  for (const char* bad : {R"({"changes":[],"resetRequired":false})", R"({"changes":[],"hasMore":false})",
                          R"({"hasMore":false,"resetRequired":false})",
                          R"({"changes":[],"cursor":5,"hasMore":false,"resetRequired":false})",
                          R"({"changes":[],"hasMore":false,"hasMore":false,"resetRequired":false})"}) {
    EXPECT_FALSE(changes(bad)) << bad;
  }
}

TEST(SyncRequestsTest, TheCursorIsFormEncodedAfterTheLimit) {
  EXPECT_EQ(changes_query(std::nullopt), "limit=200");
  // This is form encoding: the space becomes a plus, so a real plus has to become %2B, and the
  // tilde is escaped as well.
  EXPECT_EQ(changes_query("a+b/c=d e&f~"), "limit=200&cursor=a%2Bb%2Fc%3Dd+e%26f%7E");
}

}  // namespace
}  // namespace tv::sync
