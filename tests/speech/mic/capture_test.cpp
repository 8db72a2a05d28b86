#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "speech/mic/capture.hpp"
#include "support/fake_mic_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>

namespace tv::speech::mic {
namespace {

using namespace std::chrono_literals;

class CaptureTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_, std::move(task));
  }
};

FakeScript stereo_script() {
  FakeScript script;
  script.audio = {.interleaved = {0.5F, -0.5F, 1.0F, 0.0F, 0.25F, 0.25F}, .channels = 2, .rate = 44100};
  script.chunk_frames = 2;
  return script;
}

TEST_F(CaptureTest, DownmixesEveryBufferAndReturnsTheTakeWithTheDeviceRate) {
  auto take = run([]() -> runtime::Task<Take> {
    auto capture = co_await start(fake_stream_opener(stereo_script()));
    EXPECT_TRUE(capture.has_value());
    EXPECT_EQ(capture->shared().sample_rate.load(), 44100U);
    while (true) {
      {
        std::lock_guard lock(capture->shared().mutex);
        if (capture->shared().samples.size() == 3) break;
      }
      co_await runtime::sleep(1ms);
    }
    EXPECT_TRUE(capture->shared().audio_arrived.load());
    EXPECT_FLOAT_EQ(capture->shared().level.load(), 0.25F);  // the last buffer: one frame of 0.25
    co_return co_await std::move(*capture).stop();
  }());
  EXPECT_EQ(take.rate, 44100U);
  EXPECT_EQ(take.samples, (std::vector<float>{0.0F, 0.5F, 0.25F}));
}

TEST_F(CaptureTest, AllZeroBufferSetsTheFlagWithLevelZero) {
  FakeScript script;
  script.audio = {.interleaved = std::vector<float>(480, 0.0F), .channels = 1, .rate = 48000};
  auto arrived = run([&]() -> runtime::Task<std::pair<bool, float>> {
    auto capture = co_await start(fake_stream_opener(script));
    while (!capture->shared().audio_arrived.load()) co_await runtime::sleep(1ms);
    co_return std::pair{true, capture->shared().level.load()};
  }());
  EXPECT_TRUE(arrived.first);
  EXPECT_EQ(arrived.second, 0.0F);
}

TEST_F(CaptureTest, DeviceThatNeverDeliversStopsEmptyWithItsRate) {
  FakeScript silent;
  silent.audio = {.interleaved = {}, .channels = 1, .rate = 48000};
  auto take = run([&]() -> runtime::Task<Take> {
    auto capture = co_await start(fake_stream_opener(silent));
    EXPECT_FALSE(capture->shared().audio_arrived.load());
    co_return co_await std::move(*capture).stop();
  }());
  EXPECT_TRUE(take.samples.empty());
  EXPECT_EQ(take.rate, 48000U);
}

TEST_F(CaptureTest, OpenAndStartFailuresBecomeErrorKinds) {
  struct Case {
    std::optional<OpenFailure> open_failure;
    bool start_fails;
    SpeechErrorKind kind;
  };
  const std::vector<Case> cases{
      {OpenFailure{}, false, SpeechErrorKind::audio_capture},
      {OpenFailure{OpenFailure::Stage::configuration, true, "Access denied"}, false,
       SpeechErrorKind::mic_permission_missing},
      {OpenFailure{OpenFailure::Stage::stream, false, "Connection refused"}, false, SpeechErrorKind::audio_capture},
      {std::nullopt, true, SpeechErrorKind::audio_capture},
  };
  for (const auto& c : cases) {
    auto script = stereo_script();
    script.open_failure = c.open_failure;
    script.start_fails = c.start_fails;
    auto result = run([&]() -> runtime::Task<std::optional<SpeechErrorKind>> {
      auto capture = co_await start(fake_stream_opener(script));
      if (capture) co_return std::nullopt;
      co_return capture.error();
    }());
    EXPECT_EQ(result, c.kind);
  }
}

TEST_F(CaptureTest, AThrowingOpenerIsACaptureFailure) {
  auto result = run([]() -> runtime::Task<std::optional<SpeechErrorKind>> {
    auto capture = co_await start([](StreamCallbacks) -> std::expected<std::unique_ptr<InputStream>, OpenFailure> {
      throw std::runtime_error("no audio library");
    });
    if (capture) co_return std::nullopt;
    co_return capture.error();
  }());
  EXPECT_EQ(result, SpeechErrorKind::audio_capture);
}

// Records when the stream is released.
class WatchedInput final : public InputStream {
 public:
  explicit WatchedInput(std::shared_ptr<std::atomic<bool>> released) : released_(std::move(released)) {}
  ~WatchedInput() override { released_->store(true); }
  uint32_t rate() const override { return 16000; }
  bool start() override { return true; }

 private:
  std::shared_ptr<std::atomic<bool>> released_;
};

TEST_F(CaptureTest, DroppingACaptureWithoutStoppingReleasesTheStream) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  run([&]() -> runtime::Task<void> {
    auto capture = co_await start([&](StreamCallbacks) -> std::expected<std::unique_ptr<InputStream>, OpenFailure> {
      return std::make_unique<WatchedInput>(released);
    });
    EXPECT_TRUE(capture.has_value());
  }());
  for (int i = 0; i < 200 && !released->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(released->load());
}

std::string thread_name() {
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

// Names the thread that opens and releases it.
class NamedInput final : public InputStream {
 public:
  explicit NamedInput(std::shared_ptr<std::string> released_on) : released_on_(std::move(released_on)) {}
  ~NamedInput() override { *released_on_ = thread_name(); }
  uint32_t rate() const override { return 16000; }
  bool start() override { return true; }

 private:
  std::shared_ptr<std::string> released_on_;
};

// The capture's owner joins its thread: once a capture is dropped or
// stopped, the stream is already released, on the capture's own thread.
TEST_F(CaptureTest, TheNamedCaptureThreadHasEndedWhenTheCaptureEnds) {
  for (const bool stop : {false, true}) {
    auto opened_on = std::make_shared<std::string>();
    auto released_on = std::make_shared<std::string>();
    run([&]() -> runtime::Task<void> {
      auto capture = co_await start(
          [&](StreamCallbacks) -> std::expected<std::unique_ptr<InputStream>, OpenFailure> {
            *opened_on = thread_name();
            return std::make_unique<NamedInput>(released_on);
          });
      EXPECT_TRUE(capture.has_value());
      if (stop) co_await std::move(*capture).stop();
    }());
    EXPECT_EQ(*opened_on, "mic-capture") << stop;
    EXPECT_EQ(*released_on, "mic-capture") << stop;
  }
}

}  // namespace
}  // namespace tv::speech::mic
