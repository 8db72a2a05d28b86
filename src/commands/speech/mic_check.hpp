#pragma once
// "mic_check": does the default microphone deliver sound?

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "speech/direct/config.hpp"
#include "speech/mic/capture.hpp"

#include <expected>
#include <string>

namespace tv::commands {

// Resolves (null) when the microphone works; otherwise rejects with the
// speech error code.
runtime::Task<std::expected<void, std::string>> mic_check(const speech::direct::SpeechState& state,
                                                          const speech::mic::MicOpener& mic,
                                                          const runtime::Clock& clock);

}  // namespace tv::commands
