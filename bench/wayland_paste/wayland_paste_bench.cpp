// Dictated text to text in a native Wayland entry, pasted: the injector of a
// Wayland session into a GTK 3 entry, from the call to the entry showing the
// text, median of 10 per repetition.
// - sway (headless): data-control clipboard, virtual keyboard.
// - mutter (headless, GNOME): the X11 clipboard of Xwayland, Ctrl+V through
//   the RemoteDesktop portal, whose session (and consent) the first paste
//   opens and the later ones keep.
// Nothing on either path waits a fixed time (the clipboard reads back at once,
// no modifier is held; the restore comes after the text is in), so the whole
// figure counts against the 30 ms goal.
#include "injector/portal/remote_desktop_keys.hpp"
#include "injector/wayland/connection.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "injector/wayland/wayland_injector.hpp"
#include "support/mutter_session.hpp"
#include "support/sway_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wayland_entry.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Pastes into the focused `entry`, which shows `shown` so far, once per
// iteration, `between` apart (untimed).
void measure_pastes(benchmark::State& state, tv::injector::SystemInjector& injector, tv::test::WaylandEntry& entry,
                    std::string shown, std::chrono::milliseconds between = 0ms) {
  std::vector<double> samples;
  for (auto _ : state) {
    const std::string text = " Өнөөдөр цаг агаар сайхан " + std::to_string(samples.size());
    shown += text;
    auto started = std::chrono::steady_clock::now();
    auto outcome = std::async(std::launch::async, [&] { return injector.inject(text, false); });
    bool arrived = entry.text_once(shown, 5s) == shown;
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    outcome.get();  // the restore goes on after the text is in
    // and may go on after the paste, leaving a browser's page time to fetch
    // (an entry that fetched once at once gets the same time): dictations
    // come seconds apart.
    injector.wait_restored(5s);
    std::this_thread::sleep_for(between);
    if (!arrived) {
      state.SkipWithError(("the text did not arrive; the entry shows: " + entry.text()).c_str());
      return;
    }
    state.SetIterationTime(elapsed.count());
    samples.push_back(elapsed.count() * 1000);
  }
  std::ranges::sort(samples);
  state.counters["median_ms"] = samples[samples.size() / 2];
}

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
  auto injector = tv::injector::wayland::make_wayland_injector(nullptr)->injector;
  // The first paste opens the virtual keyboard: not what a dictation pays.
  injector->inject("warm", false);
  measure_pastes(state, *injector, entry, "warm");
}

void paste_into_wayland_entry_on_mutter(benchmark::State& state) {
  if (!tv::test::MutterSession::installed()) {
    state.SkipWithError("mutter is not installed");
    return;
  }
  tv::test::MutterSession mutter;
  mutter.use_in_this_process();
  for (const auto& [name, value] : mutter.session_env()) setenv(name.c_str(), value.c_str(), 1);
  tv::test::WaylandEntry entry(mutter, tv::test::Gtk::v3);
  if (!entry.wait_focus()) {
    state.SkipWithError("the entry did not take the focus");
    return;
  }
  const auto data_dir = tv::test::make_temp_dir();
  auto injector = tv::injector::wayland::make_wayland_injector([&] {
                    return std::unique_ptr<tv::injector::KeySender>(tv::injector::portal::RemoteDesktopKeys::open(
                        {.version = 1, .token_file = data_dir / "remote-desktop-token"}));
                  })->injector;
  // The first paste opens the portal session behind the consent dialog: not
  // what a dictation pays.
  auto warm = std::async(std::launch::async, [&] { return injector->inject("warm", false); });
  if (!mutter.answer_consent(entry, true) || !entry.wait_focus() || entry.text_once("warm", 5s) != "warm") {
    state.SkipWithError("the first paste did not arrive");
    return;
  }
  warm.get();
  // Mutter hands a new X11 selection to Wayland applications late: a paste
  // right behind the previous one was seen to paste the previous text.
  // Dictations come seconds apart.
  measure_pastes(state, *injector, entry, "warm", 1s);
  std::filesystem::remove_all(data_dir);
}

BENCHMARK(paste_into_wayland_entry)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(paste_into_wayland_entry_on_mutter)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
