// What a log call costs when the filter drops it, and when it writes.

#include "log/log.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <string>

namespace {

const tv::log::Target logger{"taviren_voice_lib::speech::hybrid"};

void install(const char* filter) {
  tv::log::install(tv::log::Settings{tv::log::choose_filter(filter), false},
                   std::make_shared<spdlog::sinks::null_sink_mt>());
}

// Below every directive: rejected by the global level alone.
void DroppedBelowEveryDirective(benchmark::State& state) {
  install("taviren_voice_lib=info");
  std::string error = "the API could not be reached";
  for (auto _ : state) logger.debug("speech request failed", tv::log::kv("status", 403), tv::log::err(error));
}
BENCHMARK(DroppedBelowEveryDirective);

// Another target is verbose, this one is not: rejected by the target's cached level.
void DroppedByTarget(benchmark::State& state) {
  install("taviren_voice_lib=info,taviren_voice_lib::keyboard=trace");
  std::string error = "the API could not be reached";
  for (auto _ : state) logger.debug("speech request failed", tv::log::kv("status", 403), tv::log::err(error));
}
BENCHMARK(DroppedByTarget);

void Written(benchmark::State& state) {
  install("taviren_voice_lib=info");
  std::string error = "the API could not be reached";
  for (auto _ : state) logger.warn("speech request failed", tv::log::kv("status", 403), tv::log::err(error));
}
BENCHMARK(Written);

}  // namespace
