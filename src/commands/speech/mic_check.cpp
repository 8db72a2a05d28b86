#include "commands/speech/mic_check.hpp"

#include "speech/direct/mic_check.hpp"

namespace tv::commands {

runtime::Task<std::expected<void, std::string>> mic_check(const speech::direct::SpeechState& state,
                                                          const speech::mic::MicOpener& mic,
                                                          const runtime::Clock& clock) {
  const auto failure =
      co_await speech::direct::check_microphone(mic, clock, {.no_audio_timeout = state.direct->no_audio_timeout});
  if (failure) co_return std::unexpected(speech::speech_error_code(*failure));
  co_return std::expected<void, std::string>{};
}

}  // namespace tv::commands
