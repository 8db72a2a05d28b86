/*
 * Tests sending the telemetry queue to the service. One pass loads a batch, posts it, deletes it
 * when it was accepted or refused as bad, and repeats until the queue is empty; other failures end
 * the pass and keep the rows. The later tests run the background loop, where a wake or the end of
 * the period starts a pass if the user is signed in and online. The checks compare the rows left
 * in the queue with the requests that the service received.
 */
#include "db/open.hpp"
#include "support/auth_harness.hpp"
#include "telemetry/flush.hpp"

#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>

#include <functional>
#include <thread>

namespace tv::telemetry {
namespace {

const std::string kRoute = "/v1/analytics/events";

class TelemetryFlushTest : public ::testing::Test {
 protected:
  TelemetryFlushTest() {
    auto connection = db::open_database(h_.dir / "voice.db");
    // The connection is checked before db_ is built from it, which is why db_ is an optional and
    // filled in the constructor.
    if (!connection) throw std::runtime_error(connection.error().message);
    db_.emplace(std::move(*connection), h_.runtime.blocking());
  }

  void sign_in() {
    h_.stored_session();
    h_.run(h_.manager->refresh_tokens());
    // A fatal assertion in a helper leaves only the helper. The test itself would go on, now
    // marked as failed.
    ASSERT_TRUE(auth::is_signed_in_online(h_.manager->auth_snapshot()));
  }
  void exec(std::string sql) {
    auto done = h_.run(db_->call([sql](SQLite::Database& c) -> std::expected<void, db::DbError> {
      c.exec(sql);
      return {};
    }));
    if (!done) throw std::runtime_error(done.error().message);
  }
  void queue_rows(int count) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO telemetry_queue (payload, created_at) SELECT '{\"n\":' || i || '}', 'x' FROM n");
  }
  std::int64_t queued() {
    auto rows = h_.run(db_->call([](SQLite::Database& c) -> std::expected<std::int64_t, db::DbError> {
      return c.execAndGet("SELECT count(*) FROM telemetry_queue").getInt64();
    }));
    return rows.value();
  }
  // One call is one whole pass, which may send several batches. The error is plain text, so tests
  // compare it as a string.
  std::expected<void, std::string> flush() {
    return h_.run(flush_telemetry_once(*db_, *h_.api, *h_.manager, on_revs_));
  }

  // The database runs its work on the harness's runtime, so the harness is declared first and
  // destroyed last.
  test::AuthHarness h_;
  std::optional<db::Db> db_;
  std::vector<api::ClientRevs> revs_;
  // Each call adds an entry, so the tests can count how often revisions were handed on, not only
  // see the latest.
  RevsCallback on_revs_ = [this](const api::ClientRevs& revs) { revs_.push_back(revs); };
};

TEST_F(TelemetryFlushTest, SendsEverythingInBatchesOfAHundredInIdOrder) {
  sign_in();
  ASSERT_TRUE(flush());
  EXPECT_TRUE(h_.service.requests("POST", kRoute).empty()) << "an empty queue sends nothing";
  // 249 good rows and a broken one make 250, which one pass splits into batches of 100, 100 and
  // 50.
  queue_rows(249);
  exec("INSERT INTO telemetry_queue (payload, created_at) VALUES ('not json', 'x')");
  ASSERT_TRUE(flush());
  EXPECT_EQ(queued(), 0);

  auto batches = h_.service.control("GET", "/analytics/batches");
  ASSERT_EQ(batches.size(), 3u);
  std::vector<nlohmann::json> sent;
  for (const auto& batch : batches) {
    EXPECT_EQ(batch["headers"]["authorization"].get<std::string>().rfind("Bearer at_", 0), 0u);
    EXPECT_EQ(batch["body"]["appVersion"], "0.3.1");
    EXPECT_EQ(batch["body"]["platform"], "linux");
    for (const auto& event : batch["body"]["events"]) sent.push_back(event);
  }
  EXPECT_EQ(batches[0]["body"]["events"].size(), 100u);
  EXPECT_EQ(batches[2]["body"]["events"].size(), 50u);
  ASSERT_EQ(sent.size(), 250u);
  // The events are joined over all batches, so a gap, a repeat or a swap at a batch border would
  // show up here.
  for (int i = 0; i < 249; ++i) EXPECT_EQ(sent[i], (nlohmann::json{{"n", i + 1}}));
  // The unreadable row is sent as null and leaves the queue with the others.
  EXPECT_TRUE(sent.back().is_null());
  // The body keeps its members in byte order.
  auto raw = h_.service.requests("POST", kRoute).at(0).body;
  EXPECT_EQ(raw.rfind(R"({"appVersion":"0.3.1","events":[{"n":1},)", 0), 0u) << raw.substr(0, 60);
  // The revisions are handed on once per batch, even when they have not changed.
  EXPECT_EQ(revs_, std::vector<api::ClientRevs>(3, api::ClientRevs{"1", "1", "1"}));
}

TEST_F(TelemetryFlushTest, RefusedBatchIsDeletedUnsentAndThePassGoesOn) {
  sign_in();
  queue_rows(150);
  // The 400 is used up by the first hundred rows. They are deleted all the same, since keeping
  // them would hold up the 50 behind them, which then go out in a second request.
  h_.service.script_once(
      {{"method", "POST"}, {"path", kRoute}, {"status", 400}, {"json", {{"error", {{"code", "BAD_REQUEST"}}}}}});
  ASSERT_TRUE(flush());
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(h_.service.requests("POST", kRoute).size(), 2u);
}

TEST_F(TelemetryFlushTest, FailuresKeepTheBatchWithTheirText) {
  sign_in();
  queue_rows(3);
  struct Case {
    nlohmann::json reply;
    std::string error;
  };
  // Refusals keep their status and code in the text, while a 503 and a broken connection share one
  // message. None of them may delete rows, in contrast to the 400 above.
  const Case cases[] = {
      {{{"status", 401}, {"json", {{"error", {{"code", "UNAUTHORIZED"}}}}}}, "API error 401: UNAUTHORIZED"},
      {{{"status", 403}, {"json", {{"error", {{"code", "FORBIDDEN"}}}}}}, "API error 403: FORBIDDEN"},
      {{{"status", 429}, {"json", {{"error", {{"code", "RATE_LIMITED"}}}}}}, "API error 429: RATE_LIMITED"},
      {{{"status", 503}}, "the API could not be reached"},
      {{{"close", "abort"}}, "the API could not be reached"},
  };
  for (const auto& c : cases) {
    auto reply = c.reply;
    reply["method"] = "POST";
    reply["path"] = kRoute;
    // Standing, not once: the client may retry a dropped connection.
    h_.service.script(reply);
    auto result = flush();
    // The reply stands until it is removed, so it has to go before the next case scripts its own.
    h_.service.unscript("POST", kRoute);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    // The same three rows serve every case, so a single lost row would also fail the cases after
    // it.
    EXPECT_EQ(queued(), 3);
  }
  EXPECT_TRUE(revs_.empty());
}

TEST_F(TelemetryFlushTest, RevisionsAreHandedOnOnlyWhenReadableAndTheBatchGoesEitherWay) {
  sign_in();
  struct Case {
    nlohmann::json reply;
    std::optional<api::ClientRevs> handed;
  };
  // A missing revision becomes an empty string, but one of the wrong type discards them all: with
  // config as the number 5, the readable strings value is not handed on either.
  const Case cases[] = {
      {{{"json", {{"revs", {{"config", "2"}, {"strings", "3"}}}}}}, api::ClientRevs{"2", "3", ""}},
      {{{"json", {{"revs", {{"config", 5}, {"strings", "3"}}}}}}, std::nullopt},
      {{{"json", {{"revs", "1"}}}}, std::nullopt},
      {{{"json", nlohmann::json::object()}}, std::nullopt},
      {{{"status", 204}}, std::nullopt},
  };
  for (const auto& c : cases) {
    revs_.clear();
    queue_rows(2);
    auto reply = c.reply;
    reply["method"] = "POST";
    reply["path"] = kRoute;
    h_.service.script_once(reply);
    ASSERT_TRUE(flush()) << c.reply.dump();
    // The events were accepted, so unreadable revisions, or a 204 without a body, must not keep
    // them in the queue.
    EXPECT_EQ(queued(), 0) << c.reply.dump();
    EXPECT_EQ(revs_.empty() ? std::nullopt : std::optional(revs_.at(0)), c.handed) << c.reply.dump();
  }
}

class TelemetryFlushLoopTest : public TelemetryFlushTest {
 protected:
  // The loop gets an empty revisions callback here, so it has to work without one. It shares wake_
  // with the test.
  void start_loop(std::chrono::milliseconds period) {
    spawn_telemetry_flush_loop(
        h_.runtime.executor(),
        {.db = *db_, .wake = wake_, .api = h_.api, .auth = h_.manager, .on_revs = {}, .period = period});
  }
  static bool wait_for(const std::function<bool()>& done) {
    // The limit is about five seconds, 1000 rounds of 5 ms. The condition is asked again at the
    // end, so it must bear repeated calls.
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
  std::size_t posts() { return h_.service.requests("POST", kRoute).size(); }
  void set_offline(bool offline) {
    // std::get throws unless the user is signed in, so sign_in has to come before this. Only the
    // offline flag changes; the account is kept.
    auto account = std::get<auth::SignedIn>(h_.manager->auth_snapshot()).account;
    h_.manager->publish(auth::SignedIn{.account = std::move(account), .offline = offline});
  }

  std::shared_ptr<runtime::Notify> wake_ = std::make_shared<runtime::Notify>();
};

TEST_F(TelemetryFlushLoopTest, WakesAreSpentWithoutARequestUnlessSignedInAndOnline) {
  queue_rows(2);
  start_loop(std::chrono::hours(1));
  // A row is waiting and the loop is awake, so only the missing sign-in can hold the request back.
  wake_->notify();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(posts(), 0u) << "signed out";

  sign_in();
  set_offline(true);
  wake_->notify();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(posts(), 0u) << "offline";
  EXPECT_EQ(queued(), 2);

  set_offline(false);
  wake_->notify();
  EXPECT_TRUE(wait_for([&] { return queued() == 0; }));
  // Exactly one request: the two earlier wakes were used up at the time and do not start extra
  // passes now.
  EXPECT_EQ(posts(), 1u);
}

TEST_F(TelemetryFlushLoopTest, ThePeriodEndsTheWaitWithoutAWake) {
  sign_in();
  queue_rows(1);
  start_loop(std::chrono::milliseconds(300));
  // Signed in and with a row waiting, the loop still begins with a wait. The 300 ms leave room for
  // this check before the first pass.
  EXPECT_EQ(posts(), 0u) << "nothing is sent at start";
  EXPECT_TRUE(wait_for([&] { return queued() == 0; }));
}

TEST_F(TelemetryFlushLoopTest, WakesDuringAPassGiveExactlyOneMorePass) {
  sign_in();
  queue_rows(1);
  // Every pass fails and keeps the row, so each pass is one request; the
  // first one is held at the service while the wakes come (long enough for a
  // loaded machine: 500 ms were seen to pass before the test saw the request).
  h_.service.script({{"method", "POST"}, {"path", kRoute}, {"status", 503}});
  // The delayed reply applies to the first request only, and the standing 503 answers those after
  // it.
  h_.service.script_once({{"method", "POST"}, {"path", kRoute}, {"status", 503}, {"delayMs", 3000}});
  start_loop(std::chrono::hours(1));
  wake_->notify();
  // The wakes must fall inside the first pass, so the test waits until the service has seen its
  // request.
  ASSERT_TRUE(wait_for([&] { return posts() == 1; }));
  for (int i = 0; i < 3; ++i) wake_->notify();
  // The second request can come only after the three-second delay, so wait_for's limit must stay
  // longer than that.
  EXPECT_TRUE(wait_for([&] { return posts() == 2; }));
  // Three wakes may give one further pass in all; this pause leaves time for a surplus one to show
  // itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(queued(), 1);
}

}  // namespace
}  // namespace tv::telemetry
