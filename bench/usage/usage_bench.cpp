/*
 * Times two pieces of in-memory work: turning a log of dictations into a usage reply, and
 * assembling a request body from 100 telemetry events. Logs and events are prepared before the
 * timed loops, so only the computing, JSON building and, for the body, serialising are measured.
 */
#include "commands/usage/usage_commands.hpp"
#include "telemetry/event.hpp"
#include "usage/totals.hpp"

#include <benchmark/benchmark.h>

namespace tv::bench {
namespace {

constexpr std::int64_t kNow = 1'773'172'800'000;
constexpr std::int64_t kDay = 86'400'000;

// `count` dictations spread evenly over the 40 days kept.
std::vector<usage::DictationRecord> spread(std::int64_t count) {
  std::vector<usage::DictationRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  // The step is divided out first, in whole milliseconds: 12,000 records lie 288,000 ms apart. The
  // first falls exactly 40 days before kNow and the last one step short of it.
  for (std::int64_t i = 0; i < count; ++i) {
    records.push_back({.at_ms = kNow - 40 * kDay + i * (40 * kDay / count), .speech_ms = 4200, .words = 11});
  }
  return records;
}

// The command's work without the database: the log, the clock and the cloud state.
void UsageState(benchmark::State& state) {
  usage::UsageLog log(spread(state.range(0)));
  speech::hybrid::CloudSpeechState cloud;
  cloud.record.status = api::CloudSttStatus{.enabled = true, .languages = {"mn-MN"}};
  for (auto _ : state) {
    const auto figures = usage::usage_figures(log, kNow, 480);
    json::Json reply = json::Json::object();
    reply["today"] = figures.today.words;
    reply["recent"] = figures.recent.words;
    api::cloud_stt_status_json(reply, cloud.snapshot().status);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(UsageState)->Arg(12'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void RequestBody(benchmark::State& state) {
  runtime::ManualClock clock(kNow);
  std::vector<json::Json> events;
  for (int i = 0; i < 100; ++i) {
    events.push_back(json::Json::parse(
        telemetry::transcription_event(
            {.mode = "FREE", .words = 12, .speech_ms = 4100, .engine = "google-cloud", .fallback = std::nullopt},
            clock)
            .dump()));
  }
  for (auto _ : state) {
    json::Json array = json::Json::array();
    // Copied, not moved, because the next iteration needs the events again; the finished array is
    // then moved into the body, so each event is copied here just once.
    for (const auto& event : events) array.push_back(event);
    json::Json body = json::Json::object();
    body["appVersion"] = "0.3.1";
    body["events"] = std::move(array);
    body["platform"] = "linux";
    benchmark::DoNotOptimize(body.dump());
  }
}
BENCHMARK(RequestBody)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tv::bench
