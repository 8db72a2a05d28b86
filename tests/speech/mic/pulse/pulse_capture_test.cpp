// Capture from a real PulseAudio server whose default source is the monitor
// of a null sink: what is played into the sink is what the microphone hears.

#include "runtime/runtime.hpp"
#include "speech/mic/audio_math.hpp"
#include "speech/mic/capture.hpp"
#include "support/fake_mic_input.hpp"
#include "speech/mic/pulse/pulse_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace tv::speech::mic {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

double energy(const std::vector<float>& mono, uint32_t rate) {
  double sum = 0;
  for (float v : mono) sum += static_cast<double>(v) * v;
  return sum / rate;
}

std::string shell_quote(const std::string& text) { return "'" + text + "'"; }

void write_tone_wav(const fs::path& path, double seconds, uint32_t rate) {
  const auto n = static_cast<uint32_t>(seconds * rate);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + n * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(n * 2);
  for (uint32_t i = 0; i < n; ++i) {
    u16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate))));
  }
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv-pulse-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Captures while `wav` plays, stopping as soon as the player is done.
  Take capture_while_playing(const fs::path& wav) {
    return runtime::block_on(runtime_, [&]() -> runtime::Task<Take> {
      auto capture = co_await start(
          [](StreamCallbacks callbacks) { return pulse::open_default_input(std::move(callbacks)); });
      EXPECT_TRUE(capture.has_value()) << "no PulseAudio source";
      if (!capture) co_return Take{};
      const std::string play = "paplay " + shell_quote(wav.string());
      const int status = co_await runtime::run_blocking(runtime_.blocking(),
                                                        [&] { return std::system(play.c_str()); });
      EXPECT_EQ(status, 0);
      co_return co_await std::move(*capture).stop();
    }());
  }

  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  fs::path dir_;
};

// One test: the sink is shared, so two captures must not run at once.
TEST_F(PulseCaptureTest, SpokenAudioAndItsLastMomentsArriveWithTheirEnergy) {
  const auto wav = dir_ / "speech.wav";
  const std::string speak = "espeak-ng -w " + shell_quote(wav.string()) +
                            " 'Hello, this is a microphone test of the dictation program.'";
  ASSERT_EQ(std::system(speak.c_str()), 0);
  auto played = read_wav(wav);
  ASSERT_TRUE(played.has_value()) << played.error();

  const auto take = capture_while_playing(wav);
  FILE* pipe = ::popen("pactl list short sources | grep \"^[0-9]*\\s$(pactl get-default-source)\\s\"", "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  ASSERT_TRUE(got);
  const std::string source(line);
  EXPECT_NE(source.find(std::to_string(take.rate) + "Hz"), std::string::npos) << source << " vs " << take.rate;

  const double expected = energy(downmix_to_mono(played->interleaved, played->channels), played->rate);
  const double got_energy = energy(take.samples, take.rate);
  EXPECT_NEAR(got_energy, expected, expected * 0.10);

  // A short tone played right before the stop is all in the take.
  const auto tone_wav = dir_ / "tone.wav";
  write_tone_wav(tone_wav, 0.3, 48000);
  auto tone = read_wav(tone_wav);
  ASSERT_TRUE(tone.has_value());
  const auto tone_take = capture_while_playing(tone_wav);
  const double tone_energy = energy(tone->interleaved, tone->rate);
  EXPECT_NEAR(energy(tone_take.samples, tone_take.rate), tone_energy, tone_energy * 0.10);
}

}  // namespace
}  // namespace tv::speech::mic
