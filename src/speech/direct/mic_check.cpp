#include "speech/direct/mic_check.hpp"

#include "runtime/time.hpp"
#include "speech/mic/audio_math.hpp"

namespace tv::speech::direct {

runtime::Task<std::optional<SpeechErrorKind>> check_microphone(const mic::MicOpener& mic,
                                                               const runtime::Clock& clock,
                                                               MicCheckTimings timings) {
  auto capture = co_await mic();
  if (!capture) co_return capture.error();
  const auto started = clock.now();
  for (;;) {
    if (capture->shared().audio_arrived.load(std::memory_order_acquire)) {
      co_await runtime::sleep(timings.listen);
      const auto take = co_await std::move(*capture).stop();
      if (mic::is_silent(take.samples)) co_return SpeechErrorKind::mic_permission_missing;
      co_return std::nullopt;
    }
    if (clock.now() - started > timings.no_audio_timeout) {
      co_await std::move(*capture).stop();
      co_return SpeechErrorKind::mic_permission_missing;
    }
    co_await runtime::sleep(timings.poll);
  }
}

}  // namespace tv::speech::direct
