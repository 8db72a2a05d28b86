#pragma once
// The microphone check of the onboarding and the Home page's speech test.
#include "desktop/command_router.hpp"
#include "events/emitter.hpp"
#include "runtime/clock.hpp"
#include "speech/mic/capture.hpp"

#include <functional>
#include <memory>

namespace tv::commands {

struct SpeechCommandPorts {
  speech::mic::MicOpener mic;
  std::shared_ptr<const runtime::Clock> clock;
  // Where a test's events go; it must not keep the application alive.
  std::function<std::shared_ptr<events::Emitter>(desktop::App&)> emitter;
};

// mic_check, speech_test_start, speech_test_stop.
void register_speech_commands(desktop::CommandRouter& router, SpeechCommandPorts ports);

}  // namespace tv::commands
