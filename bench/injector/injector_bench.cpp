// Time from `inject` called to the text present in a focused GTK entry, for a
// dictation of 20 words, pasted and typed. Run under an X server:
//   xvfb-run -a -s -noreset build/bench/injector/bench_injector
// The median over the 20 repetitions is the figure to read.
#include <benchmark/benchmark.h>

#include "injector/x11/system_injector.hpp"
#include "x11/display.hpp"
#include "support/text_window.hpp"

#include <future>

namespace {

const std::string twenty_words =
    "Өнөөдөр бид шинэ төслийн талаар ярилцаж дараагийн долоо хоногт хийх ажлуудаа "
    "төлөвлөн хуваарилж бүх хүн өөрийн үүргээ сайн ойлгосон байна";

void inject_into_window(benchmark::State& state, bool type) {
  tv::x11::init_threads();  // before GTK's first Xlib call, as the program does
  tv::testing::TextWindow window;
  auto injector = tv::injector::x11::make_system_injector(std::make_shared<tv::x11::PostedKeys>());
  for (auto _ : state) {
    window.clear();
    auto started = std::chrono::steady_clock::now();
    auto outcome = std::async(std::launch::async, [&] { return injector->inject(twenty_words, type); });
    bool arrived = window.pump_until([&] { return window.text() == twenty_words; });
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The paste's restore of the clipboard goes on after the text arrived.
    window.pump_until([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30));
    if (!arrived) state.SkipWithError("the text did not arrive");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}

void BM_Paste(benchmark::State& state) { inject_into_window(state, false); }
void BM_Type(benchmark::State& state) { inject_into_window(state, true); }

BENCHMARK(BM_Paste)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Type)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly()->Unit(
    benchmark::kMillisecond);

}  // namespace
