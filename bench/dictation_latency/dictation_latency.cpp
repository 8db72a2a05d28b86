// End-to-end dictation latency: from the moment the development service sends
// the final text to the moment that text is in the focused entry, with the
// real program, in paste and in type mode. Both ends read this machine's wall
// clock: the service records when it sent each stream message (epoch ms), the
// probe notes when the entry first holds the whole text.
//
// Starts the service on the built-in port itself and needs the desktop
// session (scripts/run-bench). Arguments are ignored: run-bench hands every
// benchmark its library's flags.
#include "takes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Xlib's macros (None, Status, …) come last.
#include "e2e/x_desktop.hpp"
#include "injector/x11/system_injector.hpp"

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int dictations = 10;
// The goal: no more than this beyond the fixed waits on the path.
constexpr double goal_ms = 30;

double epoch_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(since).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// When the last stream was sent its final, epoch ms.
double final_sent_at(const test::DevService& service) {
  auto streams = service.control("GET", "/speech/streams");
  if (!streams.is_array() || streams.empty()) throw std::runtime_error("the program opened no stream");
  for (const auto& sent : streams.back().value("sent", nlohmann::json::array())) {
    auto message = nlohmann::json::parse(sent.value("text", ""), nullptr, false);
    if (message.is_object() && message.value("type", "") == "final") return sent.at("at").get<double>();
  }
  throw std::runtime_error("no final was sent on the stream");
}

// From the final's sending to the whole text in the entry, for each dictation.
std::vector<double> measure(settings::InjectMethod method) {
  DictationScenario scenario(bench::phrase);
  bench::start_dictating(scenario, method);
  std::vector<double> latencies;
  for (int take_number = 0; take_number < dictations; ++take_number) {
    double present_at = 0;
    bench::take(scenario, static_cast<std::size_t>(take_number) + 1, [&] { present_at = epoch_ms(); });
    latencies.push_back(present_at - final_sent_at(scenario.service()));
  }
  if (!scenario.stop()) throw std::runtime_error("the program did not end");
  return latencies;
}

// The pauses type mode makes before the last key: one per further batch of
// characters that borrow key codes (two per free code).
std::chrono::milliseconds typing_pauses(int free_codes) {
  // The layout has ASCII only: every other character borrows a code.
  std::set<std::string> borrowed;
  std::string_view text = bench::expected_text;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
    if (static_cast<unsigned char>(text[at]) > 0x7f) borrowed.insert(std::string(text.substr(at, length)));
    at += length;
  }
  if (free_codes == 0) return 0ms;
  int per_batch = 2 * free_codes;
  int batches = (static_cast<int>(borrowed.size()) + per_batch - 1) / per_batch;
  return std::max(0, batches - 1) * injector::x11::TypingPauses{}.remap_settle;
}

void report(const char* mode, const std::vector<double>& latencies, std::chrono::milliseconds fixed) {
  std::printf("%s: final sent -> text present (ms):", mode);
  for (double latency : latencies) std::printf(" %.0f", latency);
  double middle = median(latencies);
  double beyond = middle - static_cast<double>(fixed.count());
  std::printf("\n%s: median %.1f ms, fixed waits on the path %lld ms, beyond them %.1f ms (goal <= %.0f ms: %s)\n",
              mode, middle, static_cast<long long>(fixed.count()), beyond, goal_ms,
              beyond <= goal_ms ? "met" : "NOT met");
}

int run() {
  bench::BuiltinPortService service;
  std::printf("%d dictations per mode; tailMs set to 0 (the tail precedes the final, so it is off the path)\n",
              dictations);
  auto pasted = measure(settings::InjectMethod::Paste);
  auto typed = measure(settings::InjectMethod::Type);
  int free_codes = XDesktop().free_key_codes();

  injector::x11::InjectTimings timings;
  report("paste", pasted, 0ms);
  std::printf(
      "paste: the clipboard is given back %lld ms or more after the paste, once the text is in: "
      "not on the path\n",
      static_cast<long long>(timings.restore_after.count()));
  auto pauses = typing_pauses(free_codes);
  report("type", typed, pauses);
  std::printf("type: %lld ms per further batch of borrowed key codes (%d free codes here: %lld ms for this text)\n",
              static_cast<long long>(timings.typing.remap_settle.count()), free_codes,
              static_cast<long long>(pauses.count()));
  return 0;
}

}  // namespace
}  // namespace tv::e2e

int main() {
  try {
    return tv::e2e::run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dictation latency: %s\n", error.what());
    return 1;
  }
}
