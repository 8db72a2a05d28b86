/*
 * Tests the sync worker from the inside out: the rule for when a sync is due, one cycle and the
 * status it publishes, the loop that repeats cycles, and the two tasks that turn status changes
 * into events and sign-in changes into wakes. Cycle tests run a cycle to its end on the manual
 * clock. Loop tests spawn the loop on the runtime and watch a counter in real time, with an hour's
 * period where only a wake or the start may trigger a cycle.
 */
#include "sync/worker.hpp"

#include "runtime/time.hpp"
#include "sync/status_tasks.hpp"
#include "sync/sync_fixture.hpp"
#include "util/time.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tv::sync::testing {
namespace {

using namespace std::chrono_literals;

auth::AuthSnapshot signed_in(bool offline, bool cloud_history) {
  api::Account account;
  account.id = "u1";
  account.settings.cloud_history = cloud_history;
  return auth::SignedIn{.account = account, .offline = offline};
}

// Polls until `done()` or two seconds have passed.
template <class F>
bool eventually(F done) {
  // 200 rounds of 10 ms make the two seconds. The condition is asked once more at the end, so it
  // must be harmless to call again after it has held.
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

class WorkerTest : public SyncTest {
 protected:
  // The spawned tasks use members of this class, so the runtime has to stop here, before those
  // members are destroyed. Leaving it to the base class would be too late.
  ~WorkerTest() override { runtime_.shutdown(); }

  std::expected<void, SyncError> cycle() { return run(run_sync_cycle(cycle_)); }
  // A timeout counts as no change, so a test can also check that nothing was published.
  bool changed(runtime::WatchReceiver<SyncStatus>& receiver) {
    return run(runtime::with_timeout(50ms, receiver.changed())).value_or(false);
  }
  // The loop asks for the auth state through a function; here that returns the same snapshot each
  // time.
  void start_loop(auth::AuthSnapshot snapshot, std::chrono::milliseconds period) {
    runtime::spawn(runtime_,
                   sync_worker_loop(
                       cycle_, [snapshot] { return snapshot; }, wake_, period),
                   "sync worker");
  }
  // Counts the cycles that reach the pull.
  void count_cycles() {
    api_.during_fetch = [this]() -> runtime::Task<void> {
      ++cycles_;
      co_return;
    };
  }

  // cycle_ is built from status_, so status_ has to stay declared above it.
  runtime::Watch<SyncStatus> status_;
  runtime::Notify wake_;
  SyncCycle cycle_{.db = db_, .api = api_, .context = context_, .clock = clock_, .status = status_};
  // Tasks on the runtime count while the test thread reads, hence the atomic.
  std::atomic<int> cycles_{0};
};

TEST(SyncDueTest, OnlySignedInOnlineWithCloudHistoryOn) {
  EXPECT_FALSE(sync_is_due(auth::SignedOut{}));
  EXPECT_FALSE(sync_is_due(signed_in(true, true)));
  EXPECT_FALSE(sync_is_due(signed_in(false, false)));
  EXPECT_TRUE(sync_is_due(signed_in(false, true)));
}

TEST_F(WorkerTest, EveryCycleWritesTheStatusOnceEvenWhenNothingChanged) {
  // Subscribing before the cycle makes its write count as a change for this receiver.
  auto receiver = status_.subscribe();
  ASSERT_TRUE(cycle());
  ASSERT_TRUE(changed(receiver));
  const SyncStatus first{.pending = 0, .last_synced_at = "2026-05-28T00:00:00.000Z", .offline = false};
  EXPECT_EQ(status_.get(), first);
  ASSERT_TRUE(cycle());
  // The clock has not moved, so the second status equals the first, and the receiver is still
  // told.
  EXPECT_TRUE(changed(receiver));
  EXPECT_EQ(status_.get(), first);
}

TEST_F(WorkerTest, TheStatusFollowsTheCyclesOutcome) {
  struct Case {
    const char* name;
    std::optional<SyncError> push_error;
    std::optional<SyncError> pull_error;
    bool offline;
    bool synced_now;
    std::int64_t pending;
  };
  // The columns after the name are the push error, the pull error, and the expected offline flag,
  // success and pending count. Only an offline error sets the flag; a refusal or failure leaves it
  // false.
  const std::vector<Case> cases{
      {"success", {}, {}, false, true, 0},
      {"pull offline", {}, SyncError::offline(), true, false, 0},
      {"pull refused", {}, SyncError::cloud_history_off(), false, false, 0},
      {"pull failed", {}, SyncError::failed("INTERNAL_ERROR"), false, false, 0},
      {"push offline", SyncError::offline(), {}, true, false, 1},
      // The refused item is settled alone as failed; the pull still runs.
      {"push refused", SyncError::failed("INVALID_ITEM"), {}, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue;");
    // The old values are chosen to be recognisable: 7 must be replaced by the real count, and
    // "earlier" must survive every cycle that fails.
    status_.publish(SyncStatus{.pending = 7, .last_synced_at = "earlier", .offline = false});
    // The clock moves on so that each successful case has a sync time of its own.
    clock_.advance(1s);
    add_queued("h");
    api_.on_batch = [c](const std::vector<GenericJson>& items) {
      if (c.push_error) return FakeSyncApi::BatchReply(std::unexpected(*c.push_error));
      return FakeSyncApi::BatchReply(FakeSyncApi::answer_all(items, "ok"));
    };
    if (c.pull_error) api_.pages = {std::unexpected(*c.pull_error)};
    auto result = cycle();
    // A cycle returns a value exactly in the cases where the sync time moves.
    EXPECT_EQ(result.has_value(), c.synced_now);
    const SyncStatus status = status_.get();
    EXPECT_EQ(status.offline, c.offline);
    EXPECT_EQ(status.pending, c.pending);
    EXPECT_EQ(status.last_synced_at,
              c.synced_now ? util::iso_timestamp_from_ms(clock_.now_ms()) : std::string("earlier"));
    // The pull's refusal switches nothing off.
    EXPECT_NE(status_of("h"), "local_only");
  }
}

TEST_F(WorkerTest, TheFirstCycleRunsAtOnce) {
  count_cycles();
  // With a period of an hour, only a cycle at the start can be counted in time.
  start_loop(signed_in(false, true), 1h);
  EXPECT_TRUE(eventually([&] { return cycles_ == 1; }));
}

TEST_F(WorkerTest, NoCycleAndNoStatusWhileNotDue) {
  auto receiver = status_.subscribe();
  count_cycles();
  start_loop(signed_in(false, false), 10ms);
  // Ten periods pass and then a wake arrives, so both triggers are shown to be held back by the
  // auth state.
  std::this_thread::sleep_for(100ms);
  wake_.notify();
  EXPECT_FALSE(changed(receiver));
  EXPECT_EQ(cycles_, 0);
}

TEST_F(WorkerTest, AWakeDuringACycleRunsTheNextOneRightAfter) {
  api_.during_fetch = [this]() -> runtime::Task<void> {
    // Only the first cycle wakes the loop, so the wake must be kept until that cycle ends and the
    // count must then stop at two.
    if (++cycles_ == 1) wake_.notify();
    co_return;
  };
  start_loop(signed_in(false, true), 1h);
  EXPECT_TRUE(eventually([&] { return cycles_ == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cycles_, 2);
}

TEST_F(WorkerTest, CyclesRecurAfterThePeriod) {
  count_cycles();
  start_loop(signed_in(false, true), 20ms);
  // The count is a lower bound because more cycles may run between two polls.
  EXPECT_TRUE(eventually([&] { return cycles_ >= 3; }));
}

TEST_F(WorkerTest, TheEmitterSendsStatusThenHistoryChangedForEachChangeOnly) {
  auto events = std::make_shared<events::RecordingEmitter>();
  runtime::spawn(runtime_, run_status_emitter(status_.subscribe(), events), "status emitter");
  // The pause gives the emitter time to start, and shows that the status present at subscription
  // is not sent.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(events->sent().empty());
  status_.publish(SyncStatus{.pending = 2, .last_synced_at = std::nullopt, .offline = false});
  ASSERT_TRUE(eventually([&] { return events->sent().size() == 2; }));
  const auto sent = events->sent();
  EXPECT_EQ(sent[0].event, "sync://status");
  EXPECT_EQ(sent[0].payload.dump(), R"({"pending":2,"lastSyncedAt":null,"offline":false})");
  EXPECT_EQ(sent[1].event, "history://changed");
  EXPECT_TRUE(sent[1].payload.is_null());
}

TEST_F(WorkerTest, EveryChangeOfTheAuthStateWakesTheWorker) {
  runtime::Watch<auth::AuthSnapshot> auth{auth::SignedOut{}};
  runtime::spawn(runtime_, wake_sync_on_auth_change(auth.subscribe(), wake_), "sync wake bridge");
  // The state present at the start gives no wake.
  EXPECT_FALSE(run(runtime::with_timeout(50ms, wake_.notified())));
  // The same snapshot comes twice in a row and wakes the worker both times. Each wake is awaited
  // before the next publish, so that two cannot merge into one.
  for (const auto& snapshot :
       {signed_in(false, true), signed_in(false, true), auth::AuthSnapshot(auth::SignedOut{})}) {
    auth.publish(snapshot);
    EXPECT_TRUE(run(runtime::with_timeout(2s, wake_.notified())));
  }
}

}  // namespace
}  // namespace tv::sync::testing
