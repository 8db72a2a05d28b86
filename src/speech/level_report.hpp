#pragma once
// What the engines report on each tick while the microphone runs: audio
// start, then the level and, spaced out, speaking.

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "speech/engine.hpp"

#include <chrono>
#include <optional>

namespace tv::speech {

inline constexpr std::chrono::milliseconds level_tick{50};
inline constexpr float speaking_threshold = 0.016F;
inline constexpr std::chrono::milliseconds speaking_interval{400};

// The capture as one tick sees it.
struct MicReading {
  bool audio_arrived = false;
  float level = 0.0F;
};

struct SpeechLevelState {
  runtime::Instant started_at{};
  std::chrono::milliseconds no_audio_timeout{3000};
  bool audio_started = false;
  std::optional<runtime::Instant> last_speaking{};
};

// One tick: audio start, then level and speaking; the error kind when no
// audio arrived within the time-out.
runtime::Task<std::optional<SpeechErrorKind>> report_level(SpeechLevelState& state, MicReading mic,
                                                           const runtime::Clock& clock, const EventSender& events);

}  // namespace tv::speech
