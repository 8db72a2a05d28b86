#include "app/ai_panel/finish.hpp"
#include "app/dictation/keep.hpp"

#include "runtime/time.hpp"
#include "settings/store.hpp"
#include "support/log_capture.hpp"
#include "support/store_fixture.hpp"
#include "support/recording_emitter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tv::app::ai_panel {
namespace {

using ai::PanelChoice;
using ai::PanelResult;
using ai::PanelSession;
using ai::PanelState;
namespace choice = ai::choice;

using namespace std::chrono_literals;

// The order of everything the finish does outside the store.
class Log {
 public:
  // Locked because the finish gets a blocking pool and can run on the runtime's executor, so
  // entries may come from threads other than the test's.
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so a test can walk it while more entries arrive.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Records each attempt and answers with a preset outcome. Both public fields are plain values
// without a lock, so set them before the finish starts.
class FakeInjector final : public injector::Injector {
 public:
  FakeInjector(std::shared_ptr<Log> log, std::function<bool()> busy)
      : log_(std::move(log)), busy_(std::move(busy)) {}
  injector::InjectOutcome inject(std::string_view text, bool type_directly) override {
    // Logged before the throw below, so a failing insertion still leaves its "inject" entry and
    // the order stays checkable.
    log_->add(std::string("inject ") + (type_directly ? "type " : "paste ") + std::string(text) +
              (busy_() ? "" : " (not busy)"));
    if (throws) throw std::runtime_error("injector failed");
    return outcome;
  }
  injector::InjectOutcome outcome = injector::InjectOutcome::done;
  bool throws = false;

 private:
  std::shared_ptr<Log> log_;
  std::function<bool()> busy_;
};

// The fixed model "m-1" is the value a picked rewrite later shows in the ai_model column of
// history.
PanelResult finished(std::string id, std::string operation, std::string text) {
  return PanelResult{.id = std::move(id),
                     .operation = std::move(operation),
                     .tone = "formal",
                     .text = std::move(text),
                     .done = true,
                     .model = "m-1"};
}

// Takes its arguments by value so that the coroutine frame owns them once the task is spawned. The
// flag is set after ai_finish has returned, which lets another thread tell a waiting finish from a
// completed one.
runtime::Task<void> finish_then_mark(std::shared_ptr<PanelState> panel, PanelFinishParts parts,
                                     std::shared_ptr<std::atomic<bool>> done) {
  PanelChoice pick = choice::Result{"a", "Цэвэр", false};
  co_await ai_finish(std::move(panel), std::move(parts), std::move(pick));
  done->store(true);
}

class AiFinishTest : public testing::StoreTest {
 protected:
  // Also called directly inside a test loop: a finish consumes the session, and this puts a new
  // one in place. The log and the busy count are not reset here.
  void SetUp() override {
    auto made = state::init_state_db(runtime_, dir_, clock_);
    ASSERT_TRUE(made.has_value());
    local_ = *made;
    // Shares local_ with parts(), so rows written by the keep step land in the database the tests
    // query. The auth function reads snapshot_ when called, so a test may sign in after SetUp.
    keep_ports_ = {.local = local_,
                   .usage = std::make_shared<usage::UsageLog>(std::vector<usage::DictationRecord>{}),
                   .auth = [this] { return snapshot_; },
                   .events = events_,
                   .sync = sync_,
                   .telemetry_wake = std::make_shared<runtime::Notify>(),
                   .executor = runtime_.executor()};
    // The two words, 900 ms and Google Cloud engine here are what the log shows as "keep 2 900
    // google-cloud".
    panel_->session = PanelSession{.session_id = "s-1",
                                   .original = "сайн уу",
                                   .words = 2,
                                   .duration_ms = 900,
                                   .language = "mn-MN",
                                   .results = {finished("a", "clean", "Цэвэр"), finished("b", "short", "Товч")},
                                   .engine = speech::EngineName::google_cloud};
  }

  bool busy() const { return busy_count_.load() > 0; }

  // The functions capture the fixture by pointer, so a spawned finish has to end before the test
  // does.
  PanelFinishParts parts() {
    return PanelFinishParts{
        .local = local_,
        .hide_panel = [this] { log_->add("hide panel"); },
        .hide_app = [this] { log_->add("hide app"); },
        .return_focus = [this] { log_->add("return focus"); },
        .injector = injector_,
        .blocking = &runtime_.blocking(),
        .overlay_error =
            [this](std::optional<std::string> code) { log_->add("overlay " + code.value_or("hidden")); },
        .keep_dictation =
            [this](history::NewDictation row, app::dictation::KeepWording wording,
                   std::optional<speech::CloudFailure> fallback) {
              // The fields are read before the row is moved on, and the entry is written before
              // saving, so it appears even when the save fails.
              log_->add("keep " + std::to_string(row.word_count) + " " + std::to_string(row.audio_duration_ms) +
                        " " + row.stt_engine + (busy() ? "" : " (not busy)"));
              return app::dictation::keep_dictation(keep_ports_, std::move(row), wording, fallback);
            },
        .send_preferences =
            [this](const remote::Preferences& patch) {
              log_->add("preferences " + remote::preferences_json(patch) + (busy() ? "" : " (not busy)"));
            },
        .hold_busy = [this]() -> BusyHold {
          // The count rises at once and falls when the hold lets go. The held pointer is null; the
          // function beside it does the work.
          busy_count_.fetch_add(1);
          return BusyHold(nullptr, [this](void*) { busy_count_.fetch_sub(1); });
        },
        .durations = {.before_insert = 1ms, .error_shown = 1ms}};
  }

  // Blocks until the finish is complete, so assertions after it need no waiting. It can't be used
  // while the test itself holds something the finish waits for.
  void finish(PanelChoice choice) { run(ai_finish(panel_, parts(), std::move(choice))); }

  std::vector<std::string> events() const {
    std::vector<std::string> names;
    for (const auto& sent : events_->sent()) names.push_back(sent.event);
    return names;
  }

  // Reads the database, not the copy in memory, so tests can check both. It throws because the
  // ASSERT macros need a function that returns void.
  settings::Settings stored_settings() {
    auto loaded = run(settings::load_settings(local_->db));
    if (!loaded) throw std::runtime_error("load failed");
    return *loaded;
  }

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(1'780'000'000'000);
  std::shared_ptr<state::Local> local_;
  std::shared_ptr<sync::SyncState> sync_ = std::make_shared<sync::SyncState>();
  std::shared_ptr<PanelState> panel_ = std::make_shared<PanelState>();
  auth::AuthSnapshot snapshot_ = auth::SignedOut{};
  std::shared_ptr<events::RecordingEmitter> events_ = std::make_shared<events::RecordingEmitter>();
  // Declared before injector_, whose initializer copies this pointer.
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  app::dictation::KeepParts keep_ports_;
  std::atomic<int> busy_count_{0};
  std::shared_ptr<FakeInjector> injector_ = std::make_shared<FakeInjector>(log_, [this] { return busy(); });
};

// The log is empty too, so the finish returns before it even hides the panel.
TEST_F(AiFinishTest, WithoutASessionDoesNothing) {
  panel_->session.reset();
  finish(choice::Result{"a", "Цэвэр", false});
  EXPECT_TRUE(log_->entries().empty());
  EXPECT_TRUE(events_->sent().empty());
  EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM history"), 0);
}

TEST_F(AiFinishTest, PickedRewriteLandsAfterTheWindowsAndIsKeptRememberedAndAnnounced) {
  finish(choice::Result{"b", "Товч!", true});
  EXPECT_FALSE(panel_->session);
  // The text is inserted after focus has gone back and before the row is kept; the preference goes
  // last.
  EXPECT_EQ(log_->entries(),
            (std::vector<std::string>{"hide panel", "hide app", "return focus", "inject paste Товч!",
                                      "keep 2 900 google-cloud", R"(preferences {"lastAiOperation":"short"})"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"usage://changed", "history://changed"}));
  EXPECT_EQ(query_text(local_->db,
                       "SELECT mode || '|' || processed_text || '|' || operation || '|' || ai_model || '|' || "
                       "processing_status || '|' || sync_status FROM history"),
            "AI|Товч!|short|m-1|done|local_only");
  // The two digits are selected and edited. Rewrite "a" stays 00 with its own text, while "b"
  // becomes 11 and takes the edited "Товч!" in place of "Товч".
  EXPECT_EQ(query_text(local_->db,
                       "SELECT group_concat(id || ':' || text || ':' || selected || edited, ',') FROM "
                       "(SELECT * FROM ai_results ORDER BY rowid)"),
            "a:Цэвэр:00,b:Товч!:11");
  EXPECT_EQ(query_text(local_->db, "SELECT json_extract(payload, '$.props.mode') FROM telemetry_queue"), "AI");
  EXPECT_EQ(local_->settings.get().last_ai_operation, "short");
  EXPECT_EQ(stored_settings().last_ai_operation, "short");
  EXPECT_FALSE(busy());
}

// A throwing injector is reported with the same code as a blocked one. The overlay is then cleared
// by an empty code, logged as "hidden".
TEST_F(AiFinishTest, RefusedInsertionShowsOnTheOverlayThenTheDictationIsStillKept) {
  struct Case {
    injector::InjectOutcome outcome;
    bool throws;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {injector::InjectOutcome::done, false, {}},
      {injector::InjectOutcome::blocked, false, {"overlay inject-blocked", "overlay hidden"}},
      {injector::InjectOutcome::accessibility_missing, false, {"overlay accessibility-missing", "overlay hidden"}},
      {injector::InjectOutcome::done, true, {"overlay inject-blocked", "overlay hidden"}},
  };
  for (const auto& c : cases) {
    SetUp();
    injector_->outcome = c.outcome;
    injector_->throws = c.throws;
    // The log runs on across cases, so each case compares only its own tail. The first adds five
    // entries, so the second starts at index 5.
    auto before = log_->entries().size();
    finish(choice::Original{});
    auto entries = log_->entries();
    std::vector<std::string> expected = {"hide panel", "hide app", "return focus", "inject paste сайн уу"};
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    expected.emplace_back("keep 2 900 google-cloud");
    EXPECT_EQ(std::vector<std::string>(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()),
              expected);
  }
  // Original never picks a rewrite: rows kept, nothing selected, nothing remembered.
  EXPECT_EQ(query_text(local_->db, "SELECT group_concat(DISTINCT mode || processing_status) FROM history"),
            "AInone");
  EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM ai_results WHERE selected = 1"), 0);
  EXPECT_EQ(local_->settings.get().last_ai_operation, std::nullopt);
}

// With no rewrites and nothing chosen the mode is FREE, whereas Original over two rewrites gave AI
// in the test above. There is no inject entry, not even one with empty text.
TEST_F(AiFinishTest, NothingInsertsNothingYetKeepsTheDictation) {
  panel_->session->results.clear();
  finish(choice::Nothing{});
  EXPECT_EQ(log_->entries(),
            (std::vector<std::string>{"hide panel", "hide app", "return focus", "keep 2 900 google-cloud"}));
  EXPECT_EQ(query_text(local_->db, "SELECT mode FROM history"), "FREE");
  EXPECT_EQ(events(), (std::vector<std::string>{"usage://changed", "history://changed"}));
}

TEST_F(AiFinishTest, TypeModeTypesTheText) {
  auto settings = local_->settings.get();
  settings.inject_method = settings::InjectMethod::Type;
  local_->settings.set(settings);
  finish(choice::Result{"a", "", false});
  // Index 3 follows the three window steps. The empty text comes from the choice and not from the
  // stored rewrite "Цэвэр", hence the trailing space.
  EXPECT_EQ(log_->entries().at(3), "inject type ");
}

TEST_F(AiFinishTest, FailedSaveStillCountsQueuesAndAnnounces) {
  // Without this table the rewrites can't be written. History staying empty shows that the row is
  // not kept without them.
  exec(local_->db, "DROP TABLE ai_results");
  finish(choice::Result{"a", "Цэвэр", false});
  EXPECT_EQ(query_int(local_->db, "SELECT COUNT(*) FROM history"), 0);
  auto entries = log_->entries();
  // Skips three window steps and the insertion at the front and the preferences at the end, which
  // leaves index 4 of six.
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 4, entries.end() - 1),
            (std::vector<std::string>{"keep 2 900 google-cloud"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"usage://changed", "history://changed"}));
}

// The finish's own words under the command's target; its analytics event
// failing is no news worth a line.
TEST_F(AiFinishTest, OnlyAFailedSaveIsLoggedInTheFinishsOwnWords) {
  for (const char* table : {"history", "telemetry_queue"}) refuse_inserts(local_->db, table);
  // Capturing begins after the refusals are set up. ElementsAre with one matcher demands exactly
  // one line, so a second message about telemetry would fail the test.
  testing::LogCapture log;
  finish(choice::Nothing{});
  EXPECT_THAT(log.lines(),
              ::testing::ElementsAre(::testing::StartsWith(
                  "ERROR taviren_voice_lib::commands::ai: could not save the AI dictation err=disk full")));
  EXPECT_EQ(events(), (std::vector<std::string>{"usage://changed", "history://changed"}));
}

TEST_F(AiFinishTest, PickingTheRememberedOperationStillSavesAndSendsAnEmptyPatch) {
  auto settings = local_->settings.get();
  settings.last_ai_operation = "clean";
  local_->settings.set(settings);
  finish(choice::Result{"a", "Цэвэр", false});
  EXPECT_EQ(log_->entries().back(), "preferences {}");
  // The setting was put in memory only, so finding it in the database proves that the finish saved
  // despite the empty patch.
  EXPECT_EQ(stored_settings().last_ai_operation, "clean");
}

// Being offline doesn't make the row local: cloud history marks it pending, where a signed-out
// user gets local_only.
TEST_F(AiFinishTest, CloudHistoryOfAnOfflineAccountQueuesTheRowAndWakesTheSync) {
  api::Account account{.id = "u1", .email = "a@example.mn"};
  account.settings.cloud_history = true;
  snapshot_ = auth::SignedIn{.account = account, .offline = true};
  finish(choice::Nothing{});
  EXPECT_EQ(query_text(local_->db, "SELECT sync_status FROM history"), "pending");
  // The wait begins after the finish has ended, so it succeeds only if the wake is kept for a
  // later waiter.
  EXPECT_TRUE(run(runtime::with_timeout(20ms, sync_->wake.notified())));
}

TEST_F(AiFinishTest, WaitsForOtherSettingsWritersAndKeepsTheirChange) {
  auto writing = run(local_->settings_writer.lock());
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Spawned rather than run, because this thread holds the settings lock and a blocking call would
  // never return.
  runtime::spawn(runtime_.executor(), finish_then_mark(panel_, parts(), done), "finish");
  while (events().size() < 2) std::this_thread::sleep_for(1ms);
  // Both events are out by now, so the pause gives the finish time to go past the lock if it were
  // not waiting for it.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done->load());
  EXPECT_TRUE(busy());

  // Another writer's change, made while it holds the lock.
  auto changed = local_->settings.get();
  changed.tail_ms = 900;
  ASSERT_TRUE(run(settings::save_settings(local_->db, changed)));
  local_->settings.set(changed);
  writing.unlock();

  while (!done->load()) std::this_thread::sleep_for(1ms);
  // The change was made while the finish waited, so it survives only if the finish reads the
  // settings after taking the lock.
  EXPECT_EQ(local_->settings.get().tail_ms, 900u);
  EXPECT_EQ(local_->settings.get().last_ai_operation, "clean");
  EXPECT_EQ(stored_settings(), local_->settings.get());
  EXPECT_FALSE(busy());
}

}  // namespace
}  // namespace tv::app::ai_panel
