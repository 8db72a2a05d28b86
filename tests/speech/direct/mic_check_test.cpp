#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "speech/direct/mic_check.hpp"
#include "support/fake_mic_input.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tv::speech::direct {
namespace {

using namespace std::chrono_literals;

mic::FakeScript playing(std::vector<float> samples) {
  mic::FakeScript script;
  script.audio = {.interleaved = std::move(samples), .channels = 1, .rate = 16000};
  script.chunk_frames = 160;
  return script;
}

TEST(MicCheck, OutcomesTable) {
  struct Case {
    const char* name;
    mic::FakeScript script;
    std::optional<SpeechErrorKind> result;
  };
  std::vector<float> one_sound(1600, 0.0F);
  one_sound[900] = 0.001F;
  auto failing = playing({});
  failing.open_failure = mic::OpenFailure{mic::OpenFailure::Stage::stream, false, "refused"};
  auto denied = playing({});
  denied.open_failure = mic::OpenFailure{mic::OpenFailure::Stage::configuration, true, "denied"};
  const std::vector<Case> cases{
      {"sound", playing(std::vector<float>(1600, 0.2F)), std::nullopt},
      {"one sample that is not zero", playing(one_sound), std::nullopt},
      {"only zeros", playing(std::vector<float>(1600, 0.0F)), SpeechErrorKind::mic_permission_missing},
      {"nothing at all", playing({}), SpeechErrorKind::mic_permission_missing},
      {"no device", failing, SpeechErrorKind::audio_capture},
      {"access denied", denied, SpeechErrorKind::mic_permission_missing},
  };
  runtime::Runtime runtime(runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2});
  runtime::SystemClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mic = mic::opener_for(mic::fake_stream_opener(c.script));
    const auto result = runtime::block_on(
        runtime, check_microphone(mic, clock, {.no_audio_timeout = 100ms, .listen = 50ms, .poll = 5ms}));
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
}  // namespace tv::speech::direct
