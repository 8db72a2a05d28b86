#pragma once
// Whether the microphone really delivers sound: a short take, told apart
// into working, silent (a missing permission) or failed.

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "speech/mic/capture.hpp"

#include <chrono>
#include <optional>

namespace tv::speech::direct {

struct MicCheckTimings {
  std::chrono::milliseconds no_audio_timeout{3000};
  std::chrono::milliseconds listen{1200};  // kept capturing after the first audio
  std::chrono::milliseconds poll{50};
};

// None when at least one sample is not zero; otherwise the error kind
// (mic-permission-missing for silence or no audio in time).
runtime::Task<std::optional<SpeechErrorKind>> check_microphone(const mic::MicOpener& mic,
                                                               const runtime::Clock& clock,
                                                               MicCheckTimings timings);

}  // namespace tv::speech::direct
