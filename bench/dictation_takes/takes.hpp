#pragma once
// Scripted dictations of the real program for the benchmarks: the development
// service on the port of the built-in service settings, the program signed in,
// and takes of a short phrase whose final text the service sends at the
// release. Needs the desktop session (scripts/run-bench or desktop-env).

#include "e2e/scenario.hpp"

#include <functional>

namespace tv::e2e::bench {

// Short, so that each take is quick.
inline constexpr const char* phrase = "сайн байна уу";
inline constexpr const char* final_text = "сайн байна уу найз минь";
// The final as the program writes it (first letter capitalised).
inline constexpr const char* expected_text = "Сайн байна уу найз минь";

// The development service on the built-in port, for the benchmark's run.
class BuiltinPortService {
 public:
  BuiltinPortService();
  ~BuiltinPortService();
  BuiltinPortService(const BuiltinPortService&) = delete;
  BuiltinPortService& operator=(const BuiltinPortService&) = delete;
};

// Signs in and starts the program with `method`; each take's stream answers
// the release with `final_text`. The tail (recording kept after the release)
// is 0: it precedes the final, and 0 keeps the takes short.
void start_dictating(DictationScenario& scenario, settings::InjectMethod method);

// One take into a cleared entry, until it is saved as the `saved`th dictation
// and the overlay has gone; `present` runs the moment the entry holds the
// whole text. Throws when a step does not happen in time.
void take(DictationScenario& scenario, std::size_t saved, const std::function<void()>& present = {});

}  // namespace tv::e2e::bench
