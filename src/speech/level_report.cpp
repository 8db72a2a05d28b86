#include "speech/level_report.hpp"

#include "speech/send_events.hpp"

namespace tv::speech {

runtime::Task<std::optional<SpeechErrorKind>> report_level(SpeechLevelState& state, MicReading mic,
                                                           const runtime::Clock& clock, const EventSender& events) {
  if (!state.audio_started) {
    if (mic.audio_arrived) {
      state.audio_started = true;
      SessionEvent started = event::AudioStart{};
      co_await send_event(events, std::move(started));
    } else if (clock.now() - state.started_at > state.no_audio_timeout) {
      co_return SpeechErrorKind::mic_permission_missing;
    }
    co_return std::nullopt;
  }
  SessionEvent level = event::Level{mic.level};
  co_await send_event(events, std::move(level));
  const auto now = clock.now();
  if (mic.level > speaking_threshold && (!state.last_speaking || now - *state.last_speaking >= speaking_interval)) {
    state.last_speaking = now;
    SessionEvent speaking = event::Speaking{};
    co_await send_event(events, std::move(speaking));
  }
  co_return std::nullopt;
}

}  // namespace tv::speech
