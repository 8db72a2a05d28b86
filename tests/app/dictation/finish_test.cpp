/*
 * Runs the finish of a dictation against a local database, a manual clock and a recording emitter,
 * and checks what it leaves behind: a history row, a telemetry row, a usage record, two events
 * and, for some accounts, a sync row. Most tests call finish(), which builds the parts anew and
 * drives the coroutine to its end, so the checks that follow see settled state. The parts share
 * the fixture's objects by pointer, except the account snapshot, which is read through a callback.
 * The last test drives the queued form instead, from the hand-over to the closed channel.
 */
#include "app/dictation/finish.hpp"

#include "runtime/time.hpp"
#include "support/log_capture.hpp"
#include "support/store_fixture.hpp"
#include "support/recording_emitter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

using namespace std::chrono_literals;

// The two flags vary independently, so a test can tell which of them decides whether a dictation
// is queued for sync.
auth::AuthSnapshot signed_in(bool offline, bool cloud_history) {
  api::Account account{.id = "u1", .email = "a@example.mn"};
  account.settings.cloud_history = cloud_history;
  return auth::SignedIn{.account = account, .offline = offline};
}

session::DictationDone dictation(std::string text = "Сайн байна уу") {
  return session::DictationDone{.text = std::move(text),
                                .language = "mn-MN",
                                .words = 3,
                                .duration_ms = 2100,
                                .engine = speech::EngineName::google_cloud,
                                .fallback = std::nullopt};
}

class FinishTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test meets a null
    // local_.
    auto made = state::init_state_db(runtime_, dir_, clock_);
    ASSERT_TRUE(made.has_value());
    local_ = *made;
  }

  // The auth callback reads snapshot_ through this when it is called. Assigning snapshot_ between
  // two finishes is therefore enough to change the account, and the parts must not outlive the
  // fixture.
  DictationFinishParts parts() {
    return DictationFinishParts{.keep = {.local = local_,
                                         .usage = usage_,
                                         .auth = [this] { return snapshot_; },
                                         .events = events_,
                                         .sync = sync_,
                                         .telemetry_wake = telemetry_wake_,
                                         .executor = runtime_.executor()},
                                .work = work_};
  }

  // The parts are a named local that stays alive until run returns, so the coroutine can refer to
  // them for its whole life.
  void finish(session::DictationDone done) {
    auto p = parts();
    run(finish_dictation(p, std::move(done)));
  }

  // Whether the signal holds a wake: taking it does not wait.
  bool woken(runtime::Notify& signal) { return run(runtime::with_timeout(20ms, signal.notified())); }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& sent : events_->sent()) names.push_back(sent.event);
    return names;
  }

  // Inserts all rows in one statement: the recursive query counts i from 1 up to count. Its first
  // SELECT yields a row without a test, so count has to be at least 1.
  void queue_rows(int count) {
    exec(local_->db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(count) +
                         ") INSERT INTO telemetry_queue (payload, created_at) SELECT '{}', 'x' FROM n");
  }

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(1'780'000'000'000);
  std::shared_ptr<state::Local> local_;
  std::shared_ptr<usage::UsageLog> usage_ = std::make_shared<usage::UsageLog>(std::vector<usage::DictationRecord>{});
  std::shared_ptr<sync::SyncState> sync_ = std::make_shared<sync::SyncState>();
  std::shared_ptr<runtime::Notify> telemetry_wake_ = std::make_shared<runtime::Notify>();
  // Signed out unless a test says otherwise, so a plain finish leaves sync_queue empty.
  auth::AuthSnapshot snapshot_ = auth::SignedOut{};
  std::shared_ptr<events::RecordingEmitter> events_ = std::make_shared<events::RecordingEmitter>();
  std::shared_ptr<FinishingWork> work_ = std::make_shared<FinishingWork>();
};

TEST_F(FinishTest, SavesCountsQueuesAndAnnouncesInOrder) {
  finish(dictation());
  EXPECT_EQ(query_text(local_->db, "SELECT original_text FROM history"), "Сайн байна уу");
  EXPECT_EQ(query_text(local_->db, "SELECT stt_engine FROM history"), "google-cloud");
  EXPECT_EQ(query_int(local_->db, "SELECT word_count FROM history"), 3);
  EXPECT_EQ(query_int(local_->db, "SELECT audio_duration_ms FROM history"), 2100);
  auto payload = nlohmann::json::parse(query_text(local_->db, "SELECT payload FROM telemetry_queue"));
  EXPECT_EQ(payload["name"], "transcription");
  // nlohmann::json keeps object keys sorted, so the dumped text is stable whatever order the props
  // were filled in.
  EXPECT_EQ(payload["props"].dump(), R"({"engine":"google-cloud","mode":"FREE","speechMs":2100,"words":3})");
  EXPECT_EQ(usage_->with_data([](const usage::UsageLogData& d) { return d.records.size(); }), 1u);
  // Comparing whole vectors checks the order too: usage is announced before history, and nothing
  // else is sent.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"usage://changed", "history://changed"}));
  EXPECT_FALSE(work_->busy());
}

TEST_F(FinishTest, CloudHistoryFollowsTheAccountWhileSignedInOnlineOrNot) {
  struct Case {
    const char* name;
    auth::AuthSnapshot snapshot;
    bool synced;
  };
  const Case cases[] = {
      {"signed out", auth::SignedOut{}, false},
      {"signed in without cloud history", signed_in(false, false), false},
      {"signed in offline with cloud history", signed_in(true, true), true},
      {"signed in online with cloud history", signed_in(false, true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database. Emptying the table makes the count below 0 or 1 for this case
    // alone.
    exec(local_->db, "DELETE FROM sync_queue");
    snapshot_ = c.snapshot;
    finish(dictation());
    EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM sync_queue"), c.synced ? 1 : 0);
    // Looking for the wake also takes it. Otherwise the last case could pass on the wake left by
    // the third, which syncs as well.
    EXPECT_EQ(woken(sync_->wake), c.synced);
  }
}

TEST_F(FinishTest, AFailedSaveIsStillCountedQueuedAndAnnounced) {
  refuse_inserts(local_->db, "history");
  finish(dictation());
  EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM telemetry_queue"), 1);
  EXPECT_EQ(usage_->with_data([](const usage::UsageLogData& d) { return d.records.size(); }), 1u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"usage://changed", "history://changed"}));
}

TEST_F(FinishTest, AFailedSaveAndAFailedAnalyticsQueueAreLoggedUnderSetUpsTarget) {
  for (const char* table : {"history", "telemetry_queue"}) refuse_inserts(local_->db, table);
  testing::LogCapture log;
  finish(dictation());
  // ElementsAre demands exactly these two lines in this order, so the history save is tried before
  // the telemetry row is queued. StartsWith leaves the rest of each line open.
  EXPECT_THAT(log.lines(),
              ::testing::ElementsAre(
                  ::testing::StartsWith("ERROR taviren_voice_lib::startup::dictation: could not save the dictation "
                                        "err=disk full"),
                  ::testing::StartsWith("ERROR taviren_voice_lib::startup::dictation: could not queue usage "
                                        "err=disk full")));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"usage://changed", "history://changed"}));
}

TEST_F(FinishTest, AFullBatchWakesTheAnalyticsFlushEarly) {
  // One finish adds one row, so starting at 48 puts the first finish just below the batch of 50
  // and the second exactly on it.
  queue_rows(48);
  finish(dictation());  // 49 queued
  EXPECT_FALSE(woken(*telemetry_wake_));
  finish(dictation());  // 50 queued
  EXPECT_TRUE(woken(*telemetry_wake_));
}

TEST_F(FinishTest, DictationsAreFinishedOneAtATimeInArrivalOrder) {
  auto [sender, receiver] = runtime::unbounded_channel<QueuedDictation>();
  {
    // The sender moves into done, which is destroyed at the end of this scope. That closes the
    // channel, and finish_dictations can return after the third dictation instead of waiting for
    // more.
    auto done = hand_over(std::move(sender), work_);
    for (auto text : {"нэг", "хоёр", "гурав"}) done(dictation(text));
  }
  // Busy from the hand-over on: the session is idle again before the finish
  // task takes the dictation, and an update restart must wait.
  EXPECT_TRUE(work_->busy());
  run(finish_dictations(parts(), std::move(receiver)));
  EXPECT_FALSE(work_->busy());
  // Rows get rising rowids as they are inserted, so joining the texts in rowid order shows the
  // order in which the dictations were saved.
  EXPECT_EQ(query_text(local_->db,
                       "SELECT group_concat(original_text, ' ') FROM (SELECT original_text FROM history "
                       "ORDER BY rowid)"),
            "нэг хоёр гурав");
}

}  // namespace
}  // namespace tv::app::dictation
