#include "takes.hpp"

#include "config/build_settings.hpp"
#include "support/child_process.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace tv::e2e::bench {
namespace {

std::string builtin_port() {
  std::string base(config::api_base);
  return base.substr(base.rfind(':') + 1);
}

}  // namespace

BuiltinPortService::BuiltinPortService() {
  if (test::run_program({.argv = {TV_DEV_SERVICE_FIXTURE, "start", TV_BENCH_SERVICE_DIR, builtin_port()}}) != 0) {
    throw std::runtime_error("the development service did not start on " + std::string(config::api_base) +
                             " (is another one, e.g. the e2e tests', running there?)");
  }
}

BuiltinPortService::~BuiltinPortService() {
  test::run_program({.argv = {TV_DEV_SERVICE_FIXTURE, "stop", TV_BENCH_SERVICE_DIR}});
}

void start_dictating(DictationScenario& scenario, settings::InjectMethod method) {
  scenario.use_settings([&](settings::Settings& s) {
    s.inject_method = method;
    s.tail_ms = 0;
  });
  const nlohmann::json stream_end = {{"send", {{"type", "end"}}}};
  scenario.service().control("POST", "/speech/stream",
                             {{"onStop", {{{"send", {{"type", "final"}, {"text", final_text}}}}, stream_end}}});
  scenario.sign_in();
  scenario.start(true);
}

void take(DictationScenario& scenario, std::size_t saved, const std::function<void()>& present) {
  auto& window = scenario.window();
  window.clear();
  if (!scenario.hold_shortcut_and_speak().listened) throw std::runtime_error("the microphone was not opened");
  // Checked at every turn of the loop, so each event that changes the entry
  // is seen as soon as it is handled.
  bool arrived = window.pump_until(
      [&] {
        if (window.text() != expected_text) return false;
        if (present) present();
        return true;
      },
      DictationScenario::step_limit);
  if (!arrived) throw std::runtime_error("the text did not arrive; the entry holds \"" + window.text() + "\"");
  if (!scenario.wait_until([&] { return scenario.history().size() == saved && !scenario.overlay_shown(); },
                           DictationScenario::step_limit)) {
    throw std::runtime_error("the dictation did not end");
  }
}

}  // namespace tv::e2e::bench
