// Conversion of captured audio to 16 kHz and the streaming wire format, per
// amount of audio.

#include "speech/cloud/protocol.hpp"
#include "speech/mic/resample.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> tone(std::size_t n, double rate) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = 0.5F * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * i / rate));
  }
  return out;
}

// 60 s captured at 48 kHz, converted in one go.
void BM_ResampleSixtySecondsAt48k(benchmark::State& state) {
  const auto take = tone(48000 * 60, 48000);
  for (auto _ : state) {
    tv::speech::mic::ResampleState resample{.rate = 48000, .produced = 0};
    auto out = tv::speech::mic::resample_to_16k(resample, take);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleSixtySecondsAt48k)->Unit(benchmark::kMillisecond);

// One second at 44.1 kHz converted in 50 ms ticks, as the hybrid engine does.
void BM_ResampleIncrementalOneSecondAt44k1(benchmark::State& state) {
  const auto take = tone(44100, 44100);
  for (auto _ : state) {
    tv::speech::mic::ResampleState resample{.rate = 44100, .produced = 0};
    for (std::size_t upto = 2205; upto <= take.size(); upto += 2205) {
      auto out = tv::speech::mic::convert_16k(resample, std::span(take).first(upto));
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_ResampleIncrementalOneSecondAt44k1)->Unit(benchmark::kMicrosecond);

// One second of 16 kHz audio framed for the stream (five frames).
void BM_FrameOneSecond(benchmark::State& state) {
  std::vector<int16_t> second(16000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(i * 7);
  for (auto _ : state) {
    auto frames = tv::speech::cloud::audio_frames(second);
    benchmark::DoNotOptimize(frames.data());
  }
}
BENCHMARK(BM_FrameOneSecond)->Unit(benchmark::kMicrosecond);

// The messages of one second of a typical stream: a start, a few partials and
// a final read back.
void BM_CodecMessages(benchmark::State& state) {
  const std::string partial = R"({"type":"partial","text":"сайн байна уу, энэ бол туршилт"})";
  const std::string final = R"({"text":"Сайн байна уу, энэ бол туршилт.","type":"final"})";
  for (auto _ : state) {
    auto start = tv::speech::cloud::start_message("mn-MN");
    benchmark::DoNotOptimize(start.data());
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(tv::speech::cloud::read_server_message(partial));
    benchmark::DoNotOptimize(tv::speech::cloud::read_server_message(final));
  }
}
BENCHMARK(BM_CodecMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
