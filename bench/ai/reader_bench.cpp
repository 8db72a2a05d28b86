// The rewrite stream's reader over 1 MiB of delta events, cut into pieces of
// 1 byte, 16 bytes and 4 KiB: the bytes per second stay the same when the
// reader never rescans what it already holds.
#include "ai/event_stream.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string delta_events(std::size_t bytes) {
  const std::string event = "event: delta\r\ndata: {\"text\":\"Сайн байна уу, энэ бол туршилт \"}\r\n\r\n";
  std::string stream;
  while (stream.size() < bytes) stream += event;
  return stream;
}

void BM_Reader(benchmark::State& state) {
  static const std::string stream = delta_events(1 << 20);
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::size_t events = 0;
  for (auto _ : state) {
    tv::ai::EventStreamReader reader;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      events += reader.feed(std::string_view(stream).substr(at, piece)).size();
    }
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_Reader)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
