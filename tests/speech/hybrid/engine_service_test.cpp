// The hybrid engine with a fake microphone, the development service's
// speech WebSocket and its one-shot recogniser endpoint. Durations are short.

#include "runtime/clock.hpp"
#include "speech/direct/recognizer.hpp"
#include "speech/hybrid/engine.hpp"
#include "support/engine_harness.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tv::speech::hybrid {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Consumer;
using test::is;
using test::playing;
using test::tone;

const std::string one_shot_text = "сайн байна уу";

// Longer than any stall of a loaded machine: a passing run never waits it out.
constexpr std::chrono::milliseconds patient = 30s;

class FakeCloudAccess final : public CloudAccess {
 public:
  std::optional<std::string> cached_token() override { return token; }
  void usage_changed() override {
    {
      std::lock_guard lock(mutex_);
      ++usage;
    }
    usage_seen_.notify_all();
  }

  // False when `limit` passes before usage_changed() has come `count` times.
  bool await_usage(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return usage_seen_.wait_for(lock, limit, [&] { return usage >= count; });
  }

  std::optional<std::string> token = "tok";
  std::atomic<int> usage{0};

 private:
  std::mutex mutex_;
  std::condition_variable usage_seen_;
};

class HybridEngineTest : public ::testing::Test {
 protected:
  HybridEngineTest() {
    state_->record = {.status = api::CloudSttStatus{.enabled = true, .languages = {}},
                      .signed_in_online = true,
                      .failures = 0,
                      .cooldown_until = std::nullopt,
                      .sticky_reason = std::nullopt};
    config_->request = test::test_recognizer(service_.url("/speech-api/v2/recognize"));
  }

  void plan(const json& p) { service_.control("POST", "/speech/stream", p); }

  std::shared_ptr<HybridEngine> engine(mic::FakeScript script) {
    std::string url = service_.url("/v1/speech/stream");
    url.replace(0, 4, "ws");
    HybridParts setup{.mic = mic::opener_for(mic::fake_stream_opener(std::move(script))),
                      .recognizers = [config = config_]() -> std::shared_ptr<Recognizer> {
                        return std::make_shared<direct::DirectRecognizer>(*config);
                      },
                      .cloud = cloud_,
                      .stream_url = url,
                      .user_agent = "TavirenVoice/0.3.1",
                      .installation_id = "inst-1",
                      .state = state_,
                      .durations = durations_,
                      .stream_options = {}};
    return std::make_shared<HybridEngine>(std::move(setup), runtime_.executor(), clock_);
  }

  // One dictation in "mn-MN": speech, Stop after `levels` level events.
  Consumer dictate(int levels = 6) {
    auto hybrid = engine(playing(tone(2.0, 48000)));
    Consumer consumer;
    runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
      auto channel = session_event_channel();  // no structured binding across a suspension
      auto control = co_await hybrid->start("mn-MN", std::move(channel.first));
      int seen = 0;
      std::function<void(const SessionEvent&)> on_event = [&](const SessionEvent& e) {
        if (is<event::Level>(e) && ++seen == levels) control->send(EngineControl::stop);
      };
      co_await consumer.read(channel.second, std::move(on_event));
    }());
    return consumer;
  }

  std::size_t streams() { return service_.control("GET", "/speech/streams").size(); }
  std::size_t one_shot_requests() { return service_.control("GET", "/speech/recognize").size(); }

  // The service's record of the first stream once it has seen the connection
  // end: only then are all the texts it was sent in.
  json ended_stream() {
    const auto deadline = std::chrono::steady_clock::now() + patient;
    json seen = service_.control("GET", "/speech/streams").at(0);
    while (seen["closedAt"].is_null() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      seen = service_.control("GET", "/speech/streams").at(0);
    }
    return seen;
  }

  // The events other than level, speaking and audio start.
  static std::vector<SessionEvent> outcome(const Consumer& consumer) {
    std::vector<SessionEvent> out;
    for (const auto& e : consumer.significant()) {
      if (!is<event::AudioStart>(e)) out.push_back(e);
    }
    return out;
  }

  tv::test::DevService service_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 4}};
  std::shared_ptr<runtime::SystemClock> clock_ = std::make_shared<runtime::SystemClock>();
  std::shared_ptr<CloudSpeechState> state_ = std::make_shared<CloudSpeechState>();
  std::shared_ptr<FakeCloudAccess> cloud_ = std::make_shared<FakeCloudAccess>();
  std::shared_ptr<direct::DirectConfig> config_ = std::make_shared<direct::DirectConfig>();
  HybridDurations durations_{
      .no_audio = 3000ms, .connect = 1500ms, .final_wait = 1000ms, .drain = 500ms, .cooldown = 600000ms};
};

TEST_F(HybridEngineTest, FinalInTimeIsTheCloudResult) {
  // In time however loaded the machine: no deadline can pass during the test
  // (a late final is one of the fallback cases).
  durations_.no_audio = durations_.connect = durations_.final_wait = durations_.drain = patient;
  state_->record.failures = 2;
  plan(json::parse(R"({"onStop":[{"delayMs":100},{"send":{"type":"final","text":" done "}},
      {"send":{"type":"end"}}]})"));
  const auto events = outcome(dictate());
  ASSERT_EQ(events,
            (std::vector<SessionEvent>{event::Partial{"сайн"}, event::Final{" done ", std::nullopt},
                                       event::Engine{EngineName::google_cloud, std::nullopt}, event::End{}}));
  EXPECT_EQ(state_->snapshot().failures, 0U);
  EXPECT_EQ(one_shot_requests(), 0U);
  EXPECT_TRUE(cloud_->await_usage(1, patient));  // once the stream has been read out
  EXPECT_EQ(cloud_->usage, 1);
  // Ended without a "cancel".
  const json seen = ended_stream();
  EXPECT_FALSE(seen["frames"].empty());
  EXPECT_EQ(seen["texts"], json::parse(R"(["{\"type\":\"stop\"}"])"));
}

TEST_F(HybridEngineTest, ABlankCloudFinalClearsThePreviewAndStillCountsAsCloud) {
  plan(json::parse(R"({"onStop":[{"send":{"type":"final","text":"  "}},{"send":{"type":"end"}}]})"));
  EXPECT_EQ(outcome(dictate()),
            (std::vector<SessionEvent>{event::Partial{"сайн"}, event::Partial{""},
                                       event::Engine{EngineName::google_cloud, std::nullopt}, event::End{}}));
}

TEST_F(HybridEngineTest, StreamFailuresFallBackToTheWholeTake) {
  struct Case {
    const char* name;
    json plan;
    CloudFailure reason;
    bool preview;  // a preview was shown and is cleared
    uint32_t failures;
  };
  const std::vector<Case> cases{
      {"late final", json::parse(R"({"onStop":[{"delayMs":1600},{"send":{"type":"final","text":"late"}}]})"),
       CloudFailure::interrupted, true, 1},
      {"never ready", json::parse(R"({"ready":false})"), CloudFailure::connect, false, 1},
      {"closed after ready", json::parse(R"({"onAudio":[{"close":true}]})"), CloudFailure::interrupted, false, 1},
      {"refused", json::parse(R"({"onStart":[{"send":{"type":"error","code":"busy"}}]})"), CloudFailure::busy,
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    state_->record.failures = 0;
    if (c.reason == CloudFailure::connect) durations_.connect = 200ms;
    plan(c.plan);
    const auto events = outcome(dictate());
    std::vector<SessionEvent> expected;
    if (c.preview) expected = {event::Partial{"сайн"}, event::Partial{""}};
    expected.push_back(event::Final{one_shot_text, std::nullopt});
    expected.push_back(event::Engine{EngineName::google_direct, c.reason});
    expected.push_back(event::End{});
    EXPECT_EQ(events, expected);
    EXPECT_EQ(state_->snapshot().failures, c.failures);
    EXPECT_EQ(one_shot_requests(), 1U);
    durations_.connect = 1500ms;
  }
}

TEST_F(HybridEngineTest, ThreeTransportFailuresStartTheCoolDown) {
  durations_.connect = 150ms;
  plan(json::parse(R"({"ready":false})"));
  for (int i = 0; i < 3; ++i) dictate(2);
  const auto record = state_->snapshot();
  EXPECT_EQ(record.failures, 0U);
  ASSERT_TRUE(record.cooldown_until.has_value());
  EXPECT_GT(*record.cooldown_until, clock_->now() + 590s);
  EXPECT_EQ(streams(), 3U);

  // Within the cool-down the stream is not tried, and nothing says why.
  const auto events = outcome(dictate(2));
  EXPECT_EQ(events.at(events.size() - 2), SessionEvent(event::Engine{EngineName::google_direct, std::nullopt}));
  EXPECT_EQ(streams(), 3U);
}

TEST_F(HybridEngineTest, DisabledIsRememberedUntilTheNextSignedInPass) {
  plan(json::parse(R"({"onStart":[{"send":{"type":"error","code":"disabled"}}]})"));
  const auto events = outcome(dictate());
  EXPECT_EQ(events.at(events.size() - 2),
            SessionEvent(event::Engine{EngineName::google_direct, CloudFailure::disabled}));
  EXPECT_EQ(state_->snapshot().sticky_reason, CloudFailure::disabled);
  EXPECT_EQ(cloud_->usage, 1);
  dictate(2);
  EXPECT_EQ(streams(), 1U);
}

TEST_F(HybridEngineTest, NoCachedTokenIsUnauthorizedWithoutAConnection) {
  cloud_->token.reset();
  const auto events = outcome(dictate(2));
  EXPECT_EQ(events, (std::vector<SessionEvent>{event::Final{one_shot_text, std::nullopt},
                                               event::Engine{EngineName::google_direct, CloudFailure::unauthorized},
                                               event::End{}}));
  EXPECT_EQ(streams(), 0U);
}

TEST_F(HybridEngineTest, CancelDropsTheStreamAndRecordsNothing) {
  state_->record.failures = 1;
  auto hybrid = engine(playing(tone(2.0, 48000)));
  Consumer consumer;
  runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
    auto channel = session_event_channel();
    auto control = co_await hybrid->start("mn-MN", std::move(channel.first));
    std::function<void(const SessionEvent&)> on_event = [&](const SessionEvent& e) {
      if (is<event::Partial>(e)) control->send(EngineControl::cancel);
    };
    co_await consumer.read(channel.second, std::move(on_event));
  }());
  EXPECT_EQ(outcome(consumer), (std::vector<SessionEvent>{event::Partial{"сайн"}, event::End{}}));
  EXPECT_EQ(state_->snapshot().failures, 1U);
  EXPECT_EQ(one_shot_requests(), 0U);
  EXPECT_EQ(ended_stream()["texts"], json::parse(R"(["{\"type\":\"cancel\"}"])"));
}

// The stream previews whatever it is sent, silence included (the service's
// plan sends a partial on the first audio): that preview is withdrawn.
TEST_F(HybridEngineTest, AnAllZeroTakeDropsTheStreamAndItsPreviewWithoutAFailure) {
  auto hybrid = engine(playing(std::vector<float>(96000, 0.0F)));
  Consumer consumer;
  runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
    auto channel = session_event_channel();
    auto control = co_await hybrid->start("mn-MN", std::move(channel.first));
    std::function<void(const SessionEvent&)> on_event = [&](const SessionEvent& e) {
      if (is<event::Partial>(e)) control->send(EngineControl::stop);
    };
    co_await consumer.read(channel.second, std::move(on_event));
  }());
  EXPECT_EQ(outcome(consumer),
            (std::vector<SessionEvent>{event::Partial{"сайн"}, event::Partial{""},
                                       event::Error{SpeechErrorKind::mic_permission_missing},
                                       event::Engine{EngineName::google_direct, std::nullopt}, event::End{}}));
  EXPECT_EQ(state_->snapshot().failures, 0U);
}

}  // namespace
}  // namespace tv::speech::hybrid
