#pragma once
// The direct engine: captures the microphone, reports audio start, level and
// speaking, and on Stop sends the whole take to the one-shot recogniser.

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "speech/direct/config.hpp"
#include "speech/engine.hpp"
#include "speech/mic/capture.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace tv::speech::direct {

inline constexpr std::chrono::milliseconds level_tick{50};
inline constexpr float speaking_threshold = 0.016F;
inline constexpr std::chrono::milliseconds speaking_interval{400};

struct SpeechLevelState {
  runtime::Instant started_at{};
  std::chrono::milliseconds no_audio_timeout{3000};
  bool audio_started = false;
  std::optional<runtime::Instant> last_speaking{};
};

// One tick: audio start, then level and speaking; the error kind when no
// audio arrived within the time-out.
runtime::Task<std::optional<SpeechErrorKind>> report_level(SpeechLevelState& state,
                                                           const mic::CaptureShared& capture,
                                                           const runtime::Clock& clock,
                                                           const EventSender& events);

class DirectEngine final : public SpeechEngine {
 public:
  DirectEngine(std::shared_ptr<const DirectConfig> config, mic::MicOpener mic,
               runtime::Executor executor, std::shared_ptr<const runtime::Clock> clock);

  runtime::Task<std::optional<ControlSender>> start(std::string language,
                                                    EventSender events) override;

 private:
  std::shared_ptr<const DirectConfig> config_;
  mic::MicOpener mic_;
  runtime::Executor executor_;
  std::shared_ptr<const runtime::Clock> clock_;
};

}  // namespace tv::speech::direct
