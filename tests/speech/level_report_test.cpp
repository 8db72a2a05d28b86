// The per-tick reporting both engines share, driven by a manual clock.

#include "runtime/runtime.hpp"
#include "speech/level_report.hpp"

#include <gtest/gtest.h>

namespace tv::speech {
namespace {

using namespace std::chrono_literals;

class ReportLevelTest : public ::testing::Test {
 protected:
  // One tick; the events it sent and its result.
  std::optional<SpeechErrorKind> tick(std::vector<SessionEvent>& sent) {
    auto result = runtime::block_on(runtime_, report_level(state_, mic_, clock_, events_.first));
    while (auto event = events_.second.try_recv()) sent.push_back(std::move(*event));
    return result;
  }

  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  runtime::ManualClock clock_;
  MicReading mic_;
  SpeechLevelState state_{.started_at = clock_.now(),
                          .no_audio_timeout = 3000ms,
                          .audio_started = false,
                          .last_speaking = std::nullopt};
  std::pair<EventSender, EventReceiver> events_ = session_event_channel();
};

TEST_F(ReportLevelTest, NoAudioIsReportedOnlyAfterTheTimeoutHasPassed) {
  std::vector<SessionEvent> sent;
  clock_.advance(3000ms);
  EXPECT_EQ(tick(sent), std::nullopt);  // exactly the time-out: still waiting
  clock_.advance(1ms);
  EXPECT_EQ(tick(sent), SpeechErrorKind::mic_permission_missing);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ReportLevelTest, AudioStartComesAloneThenLevelAndSpacedSpeaking) {
  std::vector<SessionEvent> sent;
  mic_.audio_arrived = true;
  mic_.level = 0.5F;
  EXPECT_EQ(tick(sent), std::nullopt);
  EXPECT_EQ(sent, (std::vector<SessionEvent>{event::AudioStart{}}));

  // Loud for one second in 50 ms ticks: speaking at 0, 400 and 800 ms.
  sent.clear();
  std::vector<int> speaking_at;
  for (int ms = 0; ms < 1000; ms += 50) {
    std::vector<SessionEvent> one;
    tick(one);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front(), SessionEvent(event::Level{0.5F}));
    if (one.size() == 2) speaking_at.push_back(ms);
    clock_.advance(50ms);
  }
  EXPECT_EQ(speaking_at, (std::vector<int>{0, 400, 800}));
}

TEST_F(ReportLevelTest, TheThresholdItselfIsNotSpeaking) {
  std::vector<SessionEvent> sent;
  mic_.audio_arrived = true;
  tick(sent);
  sent.clear();
  mic_.level = 0.016F;
  tick(sent);
  EXPECT_EQ(sent, (std::vector<SessionEvent>{event::Level{0.016F}}));
}

}  // namespace
}  // namespace tv::speech
