// The session's pure work: one transition, and assembling a long transcript.
#include "session/step.hpp"
#include "session/transcript.hpp"

#include <benchmark/benchmark.h>

namespace tv::session {
namespace {

namespace ev = speech::event;

// One whole basic dictation, input by input, as the session task sees it.
std::vector<SessionInput> dictation() {
  return {
      input::ShortcutDown{false},
      input::Speech{ev::AudioStart{}},
      input::Speech{ev::Partial{"сайн байна"}},
      input::Speech{ev::Partial{"сайн байна уу"}},
      input::Speech{ev::Final{"сайн байна уу", std::nullopt}},
      input::Speech{ev::Partial{"өнөөдөр цаг агаар"}},
      input::Speech{ev::Final{"өнөөдөр цаг агаар сайхан байна", std::nullopt}},
      input::ShortcutUp{false},
      input::Speech{ev::End{}},
      input::Injected{injector::InjectOutcome::done},
      input::Timer{0, TimerKind::result_view},  // id patched per round
  };
}

void BM_SessionStepPerInput(benchmark::State& state) {
  SessionCore core;
  auto inputs = dictation();
  const std::optional<std::string> allowed;
  std::uint64_t now = 1'700'000'000'000;
  for (auto _ : state) {
    for (auto& in : inputs) {
      if (auto* t = std::get_if<input::Timer>(&in)) t->id = core.next_timer_id;
      auto effects = session_step(core, in, allowed, now += 10);
      benchmark::DoNotOptimize(effects);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_SessionStepPerInput);

void BM_AssembleTranscript2000Words(benchmark::State& state) {
  // 20 segments of 100 words each, with irregular spacing.
  std::vector<std::string> segments(20);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (int w = 0; w < 100; ++w) segments[s] += (w % 7 == 0) ? "  өглөө\u00A0" : " байна";
  }
  std::string out;
  for (auto _ : state) {
    out = assemble_transcript(segments, true, true);
    benchmark::DoNotOptimize(out);
  }
  state.counters["words"] = static_cast<double>(count_words(out));
}
BENCHMARK(BM_AssembleTranscript2000Words);

}  // namespace
}  // namespace tv::session
