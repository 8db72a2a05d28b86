// Strict reading of a large object, with unique keys and with a few keys
// given over and over: a repeat must cost no more than a new key.

#include "json/read.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int members = 80'000;

// One object of `members` members whose keys cycle through `keys` names.
std::string object_text(int keys) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ',';
    text += "\"key" + std::to_string(i % keys) + "\":" + std::to_string(i);
  }
  return text + "}";
}

double seconds_to_read(const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  auto doc = tv::json::parse(text);
  benchmark::DoNotOptimize(doc);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void UniqueKeys(benchmark::State& state) {
  const std::string text = object_text(members);
  for (auto _ : state) benchmark::DoNotOptimize(tv::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(UniqueKeys)->Unit(benchmark::kMillisecond);

// Timed alone; beside each round the unique-key object is read untimed, and
// the run fails when the repeats take more than twice as long.
void HundredKeysRepeated(benchmark::State& state) {
  const std::string repeated = object_text(100);
  const std::string unique = object_text(members);
  double repeated_seconds = 0;
  double unique_seconds = 0;
  for (auto _ : state) {
    repeated_seconds += seconds_to_read(repeated);
    state.PauseTiming();
    unique_seconds += seconds_to_read(unique);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repeated.size()));
  state.counters["vs_unique"] = repeated_seconds / unique_seconds;
  if (repeated_seconds > 2 * unique_seconds)
    state.SkipWithError("repeated keys read more than 2x slower than unique keys");
}
BENCHMARK(HundredKeysRepeated)->Unit(benchmark::kMillisecond);

}  // namespace
