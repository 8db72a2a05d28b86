// The tap callback sits in front of every key press of the desktop, so it
// must stay cheap; each handled event also wakes the shortcut timer.
#include "keyboard/shortcuts.hpp"

#include <benchmark/benchmark.h>

namespace tv::keyboard {
namespace {

using Type = KeyEvent::Type;

// Ctrl+Alt+KeyA pressed and released, plus typing with no modifier held.
std::vector<KeyEvent> script() {
  const std::uint32_t a = x11_keycode(key_table[*find_key_by_name("KeyA")]);
  const std::uint32_t s = x11_keycode(key_table[*find_key_by_name("KeyS")]);
  return {
      {Type::flags_changed, 0, mod_ctrl, false},
      {Type::flags_changed, 0, mod_ctrl | mod_alt, false},
      {Type::key_down, a, 0, false},
      {Type::key_up, a, 0, false},
      {Type::flags_changed, 0, mod_ctrl, false},
      {Type::flags_changed, 0, 0, false},
      {Type::key_down, s, 0, false},
      {Type::key_up, s, 0, false},
  };
}

void run(benchmark::State& state, bool timer_running) {
  auto keyboard = std::make_shared<KeyboardState>([](KeyMsg m) { benchmark::DoNotOptimize(m); }, nullptr);
  Shortcuts shortcuts(keyboard, *parse_accelerator("Ctrl+Alt"), *parse_accelerator("Ctrl+Alt+KeyA"));
  std::jthread timer;
  if (timer_running) timer = spawn_shortcut_timer(keyboard);
  const auto events = script();
  for (auto _ : state) {
    for (const auto& e : events) benchmark::DoNotOptimize(keyboard->on_tap_event(e));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}

void BM_OnTapEventTimerRunning(benchmark::State& state) { run(state, true); }
void BM_OnTapEventNoTimer(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_OnTapEventNoTimer);
BENCHMARK(BM_OnTapEventTimerRunning);

}  // namespace
}  // namespace tv::keyboard
