// Dictated text to text in a native Wayland entry, pasted: the injector of a
// Wayland session on a headless sway (data-control clipboard, virtual
// keyboard) into a GTK 3 entry, from the call to the entry showing the text.
// Nothing on that path waits a fixed time (the clipboard reads back at once,
// no modifier is held; the restore comes after the text is in), so the whole
// figure counts against the 30 ms goal. Median of 10 per repetition.
#include "injector/wayland/connection.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "injector/wayland/wayland_injector.hpp"
#include "support/sway_session.hpp"
#include "support/wayland_entry.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>

namespace {

using namespace std::chrono_literals;

void paste_into_wayland_entry(benchmark::State& state) {
  tv::test::SwaySession sway;
  sway.use_in_this_process();
  // The user's keyboard, there before the window opens.
  auto users_connection = tv::injector::wayland::Connection::open();
  auto users_keyboard = tv::injector::wayland::VirtualKeyboard::open(users_connection, {}, 0ms);
  tv::test::WaylandEntry entry(sway, tv::test::Gtk::v3);
  if (!users_keyboard || !entry.wait_focus()) {
    state.SkipWithError("the entry did not take the focus");
    return;
  }
  auto injector = tv::injector::wayland::make_wayland_injector()->injector;
  // The first paste opens the virtual keyboard: not what a dictation pays.
  injector->inject("warm", false);
  std::string shown = "warm";
  std::vector<double> samples;
  for (auto _ : state) {
    const std::string text = " Өнөөдөр цаг агаар сайхан " + std::to_string(samples.size());
    shown += text;
    auto started = std::chrono::steady_clock::now();
    auto outcome = std::async(std::launch::async, [&] { return injector->inject(text, false); });
    bool arrived = entry.text_once(shown, 5s) == shown;
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    outcome.get();  // the restore goes on after the text is in
    if (!arrived) {
      state.SkipWithError("the text did not arrive");
      return;
    }
    state.SetIterationTime(elapsed.count());
    samples.push_back(elapsed.count() * 1000);
  }
  std::ranges::sort(samples);
  state.counters["median_ms"] = samples[samples.size() / 2];
}

BENCHMARK(paste_into_wayland_entry)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
