// Usage with the real program: a dictation is counted in the figures of
// "usage_state" and kept across the restart, and its analytics event, the
// fiftieth waiting, wakes the flush, which sends the whole queue to the
// service and empties it.
#include "commands/usage/usage_commands.hpp"
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "usage/usage_log.hpp"
#include "telemetry/queue.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace tv::e2e {
namespace {

constexpr auto step_limit = DictationScenario::step_limit;
// One fewer than the queue size at which a finished dictation wakes the flush.
constexpr int waiting_before = 49;

// The store of the program's home, opened as the program opens it; only
// while the program does not run.
class HomeStore {
 public:
  explicit HomeStore(const ProgramHome& home) {
    auto clock = std::make_shared<const runtime::SystemClock>();
    auto local = state::init_state_db(runtime_, home.data_dir(), clock);
    if (!local) throw std::runtime_error("the state could not be opened: " + local.error().message);
    local_ = *local;
    auto usage = run(usage::load_usage(local_->db, clock->now_ms()));
    if (!usage) throw std::runtime_error("the dictation log could not be read: " + usage.error().message);
    usage_ = *usage;
  }
  ~HomeStore() { runtime_.shutdown(); }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_, std::move(task));
  }
  state::Local& local() { return *local_; }
  const usage::UsageLog& usage() const { return *usage_; }

 private:
  runtime::Runtime runtime_{{.workers = 1, .blocking_threads = 1}};
  std::shared_ptr<state::Local> local_;
  std::shared_ptr<usage::UsageLog> usage_;
};

class Usage : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  void queue_earlier_errors(int count) {
    HomeStore store(scenario_.home());
    for (int i = 0; i < count; ++i) {
      auto queued = store.run(telemetry::queue_error_event(store.local().db, store.local().clock, "no-speech"));
      if (!queued) throw std::runtime_error("could not queue: " + queued.error().message);
    }
  }

  std::int64_t query_int(const std::string& sql) const {
    SQLite::Database db(scenario_.home().voice_db().string(), SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
  }

  // Every event the service received, in the order received.
  std::vector<nlohmann::json> sent_events() const {
    std::vector<nlohmann::json> events;
    for (const auto& batch : service_.control("GET", "/analytics/batches")) {
      for (const auto& event : batch["body"]["events"]) events.push_back(event);
    }
    return events;
  }

  DictationScenario scenario_{"сайн байна уу"};
  const test::DevService& service_ = scenario_.service();
};

TEST_F(Usage, ADictationIsCountedAndItsEventWakesTheFlushOfTheWholeQueue) {
  ASSERT_NO_THROW(queue_earlier_errors(waiting_before));
  service_.control(
      "POST", "/speech/stream",
      {{"onStop", {{{"send", {{"type", "final"}, {"text", "сайн байна уу"}}}}, {{"send", {{"type", "end"}}}}}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(scenario_.wait_until([&] { return scenario_.window().text() == "Сайн байна уу"; }, step_limit))
      << scenario_.window().text();
  // Long before the flush's own period ends: the fiftieth event woke it.
  EXPECT_TRUE(scenario_.wait_until(
      [&] {
        return sent_events().size() == waiting_before + 1 && query_int("SELECT count(*) FROM telemetry_queue") == 0;
      },
      step_limit))
      << sent_events().size() << " events sent";

  auto batches = service_.control("GET", "/analytics/batches");
  ASSERT_EQ(batches.size(), 1u) << "fifty events go as one batch";
  EXPECT_EQ(batches[0]["body"]["platform"], "linux");
  EXPECT_EQ(batches[0]["headers"]["authorization"].get<std::string>().rfind("Bearer ", 0), 0u);
  auto events = sent_events();
  ASSERT_EQ(events.size(), waiting_before + 1u);
  for (int i = 0; i < waiting_before; ++i) {
    EXPECT_EQ(events[i]["name"], "dictation.error") << i;
  }
  const auto& dictation = events.back();
  EXPECT_EQ(dictation["name"], "transcription");
  const auto& props = dictation["props"];
  EXPECT_EQ(props.size(), 4u) << "no fallback: " << props.dump();
  EXPECT_EQ(props["engine"], "google-cloud");
  EXPECT_EQ(props["mode"], "FREE");
  EXPECT_EQ(props["words"], 3);
  ASSERT_TRUE(props["speechMs"].is_number_unsigned()) << props.dump();

  ASSERT_TRUE(scenario_.stop());
  EXPECT_EQ(query_int("SELECT count(*) FROM dictation_log"), 1);
  EXPECT_EQ(query_int("SELECT speech_ms FROM dictation_log"), props["speechMs"].get<std::int64_t>());

  // What the Home tab is told at the next start.
  HomeStore store(scenario_.home());
  speech::hybrid::CloudSpeechState cloud;
  const auto figures = commands::usage_state(store.usage(), store.local(), cloud, 0);
  for (const char* window : {"today", "recent"}) {
    EXPECT_EQ(figures[window]["dictations"], 1) << window;
    EXPECT_EQ(figures[window]["words"], 3) << window;
  }
  EXPECT_TRUE(figures["cloudStt"].is_null());
}

}  // namespace
}  // namespace tv::e2e
