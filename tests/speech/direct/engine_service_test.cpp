// The direct engine with a fake microphone and the development service.

#include "runtime/clock.hpp"
#include "speech/direct/engine.hpp"
#include "support/engine_harness.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>

namespace tv::speech::direct {
namespace {

using namespace std::chrono_literals;
using test::Consumer;
using test::is;
using test::playing;
using test::tone;

class DirectEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<DirectEngine> engine(mic::FakeScript script, std::chrono::milliseconds no_audio = 3000ms) {
    auto config = std::make_shared<DirectConfig>();
    config->request = test::test_recognizer(service_.url("/speech-api/v2/recognize"));
    config->no_audio_timeout = no_audio;
    return std::make_shared<DirectEngine>(config, mic::opener_for(mic::fake_stream_opener(script)),
                                          runtime_.executor(), clock_);
  }

  // Starts the engine and runs `consumer`'s reading with `on_event`.
  Consumer run(std::shared_ptr<DirectEngine> engine,
               std::function<void(const SessionEvent&, runtime::UnboundedSender<EngineControl>&)> on_event) {
    Consumer consumer;
    runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
      auto channel = session_event_channel();  // no structured binding across a suspension
      auto& rx = channel.second;
      auto control = co_await engine->start("mn-MN", std::move(channel.first));
      EXPECT_TRUE(control.has_value());
      std::function<void(const SessionEvent&)> forward = [&](const SessionEvent& e) { on_event(e, *control); };
      co_await consumer.read(rx, std::move(forward));
    }());
    return consumer;
  }

  std::size_t requests() { return service_.control("GET", "/speech/recognize").size(); }

  tv::test::DevService service_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 4}};
  std::shared_ptr<runtime::SystemClock> clock_ = std::make_shared<runtime::SystemClock>();
};

TEST_F(DirectEngineTest, StopAfterSpeechRecognisesTheTake) {
  int levels = 0;
  auto consumer = run(engine(playing(tone(0.6, 48000))), [&](const SessionEvent& e, auto& control) {
    if (is<event::Level>(e) && ++levels == 6) control.send(EngineControl::stop);
  });
  const auto significant = consumer.significant();
  ASSERT_EQ(significant.size(), 3U);
  EXPECT_TRUE(is<event::AudioStart>(significant[0]));
  EXPECT_EQ(significant[1], SessionEvent(event::Final{"сайн байна уу", std::nullopt}));
  EXPECT_TRUE(is<event::End>(significant[2]));
  EXPECT_GE(consumer.count<event::Speaking>(), 1U);
  EXPECT_TRUE(is<event::AudioStart>(consumer.events.front()));  // before any level
  EXPECT_EQ(requests(), 1U);
}

TEST_F(DirectEngineTest, NoAudioWithinTheTimeoutEndsWithPermissionMissing) {
  auto consumer = run(engine(playing({}), 150ms), [](const SessionEvent&, auto&) {});
  EXPECT_EQ(consumer.events,
            (std::vector<SessionEvent>{event::Error{SpeechErrorKind::mic_permission_missing}, event::End{}}));
  EXPECT_EQ(requests(), 0U);
}

TEST_F(DirectEngineTest, StopBeforeAnyAudioOnlyEnds) {
  Consumer consumer;
  runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
    auto channel = session_event_channel();  // no structured binding across a suspension
    auto& rx = channel.second;
    auto direct = engine(playing({}));
    auto control = co_await direct->start("mn-MN", std::move(channel.first));
    control->send(EngineControl::stop);
    std::function<void(const SessionEvent&)> ignore;
    co_await consumer.read(rx, std::move(ignore));
  }());
  EXPECT_EQ(consumer.events, (std::vector<SessionEvent>{event::End{}}));
  EXPECT_EQ(requests(), 0U);
}

TEST_F(DirectEngineTest, CancelOrDroppedControlRecognisesNothing) {
  for (bool drop : {false, true}) {
    Consumer consumer;
    runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
      auto channel = session_event_channel();  // no structured binding across a suspension
      auto& rx = channel.second;
      auto direct = engine(playing(tone(2.0, 48000)));
      auto control = co_await direct->start("mn-MN", std::move(channel.first));
      std::function<void(const SessionEvent&)> on_event = [&](const SessionEvent& e) {
        if (!is<event::AudioStart>(e)) return;
        if (drop) {
          control.reset();
        } else {
          control->send(EngineControl::cancel);
        }
      };
      co_await consumer.read(rx, std::move(on_event));
    }());
    EXPECT_EQ(consumer.count<event::Final>(), 0U);
    EXPECT_TRUE(is<event::End>(consumer.events.back()));
    EXPECT_EQ(requests(), 0U);
  }
}

TEST_F(DirectEngineTest, AllZeroTakeIsAMissingPermissionAfterStop) {
  int levels = 0;
  auto consumer = run(engine(playing(std::vector<float>(48000, 0.0F))), [&](const SessionEvent& e, auto& control) {
    if (is<event::Level>(e) && ++levels == 3) control.send(EngineControl::stop);
  });
  const auto significant = consumer.significant();
  EXPECT_EQ(significant,
            (std::vector<SessionEvent>{event::AudioStart{}, event::Error{SpeechErrorKind::mic_permission_missing},
                                       event::End{}}));
  EXPECT_EQ(consumer.count<event::Speaking>(), 0U);
}

TEST_F(DirectEngineTest, MicrophoneThatCannotOpenReportsItsKind) {
  auto script = playing({});
  script.open_failure = mic::OpenFailure{mic::OpenFailure::Stage::stream, true, "Access denied"};
  auto consumer = run(engine(script), [](const SessionEvent&, auto&) {});
  EXPECT_EQ(consumer.events,
            (std::vector<SessionEvent>{event::Error{SpeechErrorKind::mic_permission_missing}, event::End{}}));
}

TEST_F(DirectEngineTest, ARefusedRequestEndsWithItsError) {
  service_.script({{"method", "POST"}, {"path", "/speech-api/v2/recognize"}, {"status", 429}});
  int levels = 0;
  auto consumer = run(engine(playing(tone(0.5, 48000))), [&](const SessionEvent& e, auto& control) {
    if (is<event::Level>(e) && ++levels == 3) control.send(EngineControl::stop);
  });
  const auto significant = consumer.significant();
  EXPECT_EQ(significant, (std::vector<SessionEvent>{event::AudioStart{},
                                                    event::Error{SpeechErrorKind::rate_limited}, event::End{}}));
}

}  // namespace
}  // namespace tv::speech::direct
