// "cloud_history_set" against the dev service.
#include "commands/sync/sync_commands.hpp"
#include "installation.hpp"
#include "runtime/time.hpp"
#include "sync/cloud_history.hpp"

#include <gtest/gtest.h>

namespace {

using tv::test::Installation;

// Starts each test signed in, with cloud history off and one saved row, so that switching on has
// exactly one row to queue.
class CloudHistorySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.h.service.control("PUT", "/account/user", tv::test::sync_user(false));
    a.sign_in(a.h.service);
    a.save("local");  // saved while cloud history is off: local only
    a.h.run(tv::sync::set_cloud_history_local(a.local->db, false, *a.h.clock));
  }
  std::expected<tv::json::Json, std::string> set(bool on) {
    return a.h.run(tv::commands::sync::cloud_history_set(*a.local, *a.sync_state, *a.h.api, *a.h.manager, on));
  }
  // Asked after set() has returned, so true means the wake was kept for a later waiter. A false
  // answer costs the full 20 ms.
  bool woken() {
    using namespace std::chrono_literals;
    return a.h.run(tv::runtime::with_timeout(20ms, a.sync_state->wake.notified()));
  }
  Installation a;
};

TEST_F(CloudHistorySetTest, TellsTheServiceThenQueuesRefetchesAndWakes) {
  auto reply = set(true);
  ASSERT_TRUE(reply) << reply.error();
  auto patches = a.h.service.requests("PATCH", "/v1/users/me");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, R"({"settings":{"cloudHistory":true}})");
  EXPECT_EQ(patches[0].header("content-type"), "application/json");
  EXPECT_EQ((*reply)["account"]["settings"]["cloudHistory"], true);
  EXPECT_EQ(a.text("SELECT sync_status FROM history"), "pending");
  EXPECT_EQ(a.text("SELECT count(*) FROM sync_queue"), "1");
  EXPECT_TRUE(woken());

  // No sync ran in between, so the row goes from pending straight back to local_only and its queue
  // entry disappears with it.
  ASSERT_TRUE(set(false));
  EXPECT_EQ(a.text("SELECT sync_status FROM history"), "local_only");
  EXPECT_EQ(a.text("SELECT count(*) FROM sync_queue"), "0");
}

TEST_F(CloudHistorySetTest, RejectsWithTheTextOfTheStepThatFailed) {
  struct Case {
    const char* name;
    nlohmann::json script;  // of PATCH /v1/users/me; null: none
    bool break_database;
    std::string error;
  };
  // The cases share one installation, and the trigger of the last one stays in its database: a
  // case added after it would also end in "refused" once its PATCH succeeded.
  const std::vector<Case> cases{
      {"unreachable", {{"status", 503}}, false, "the API could not be reached"},
      {"refused",
       {{"status", 400}, {"json", {{"error", {{"code", "INVALID_REQUEST"}}}}}},
       false,
       "API error 400: INVALID_REQUEST"},
      {"local step", nullptr, true, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.h.service.clear_requests();
    if (!c.script.is_null()) {
      auto script = c.script;
      script["method"] = "PATCH";
      script["path"] = "/v1/users/me";
      // Answers a single PATCH, so nothing is left over for the next case. A second attempt would
      // get the service's normal reply, so the expected error also shows that the call gives up
      // after one.
      script["once"] = true;
      a.h.service.script(script);
    }
    if (c.break_database) {
      auto job = [](SQLite::Database& db) -> std::expected<void, tv::db::DbError> {
        // The PATCH succeeds in this case. The trigger then aborts the local UPDATE, and its
        // message alone becomes the error text.
        db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON history BEGIN SELECT RAISE(ABORT, 'refused'); END");
        return {};
      };
      a.h.run(a.local->db.call(std::move(job)));
    }
    auto reply = set(true);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(a.text("SELECT sync_status FROM history"), "local_only");
    EXPECT_TRUE(a.h.service.requests("GET", "/v1/users/me").empty()) << "no account fetch";
    EXPECT_FALSE(woken());
  }
}

// Even switching off needs an account: the call fails before a PATCH is sent.
TEST(CloudHistorySetSignedOut, RejectsAndChangesNothing) {
  Installation signed_out;
  auto reply = signed_out.h.run(tv::commands::sync::cloud_history_set(
      *signed_out.local, *signed_out.sync_state, *signed_out.h.api, *signed_out.h.manager, false));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "not signed in");
  EXPECT_TRUE(signed_out.h.service.requests("PATCH", "/v1/users/me").empty());
}

}  // namespace
