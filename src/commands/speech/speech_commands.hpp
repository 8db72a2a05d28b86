#pragma once
// The microphone check of the onboarding and the Home page's speech test.
#include "auth/auth_manager.hpp"
#include "desktop/command_router.hpp"
#include "events/emitter.hpp"
#include "runtime/clock.hpp"
#include "speech/direct/config.hpp"
#include "speech/mic/capture.hpp"
#include "state/local.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <memory>
#include <string>

namespace tv::commands {

struct SpeechParts {
  // The recogniser's configuration and the running test.
  std::shared_ptr<speech::direct::SpeechState> state;
  // Whether someone is signed in, and the recognition language.
  std::shared_ptr<const tv::auth::AuthManager> auth;
  std::shared_ptr<const state::Local> local;
  speech::mic::MicOpener mic;
  std::shared_ptr<const runtime::Clock> clock;
  // Where a test's events go; it must not keep the application alive.
  std::shared_ptr<events::Emitter> events;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<SpeechParts>(
        {{"state", state}, {"auth", auth}, {"local", local}, {"mic", mic}, {"clock", clock}, {"events", events}});
  }
};

// mic_check, speech_test_start, speech_test_stop.
std::expected<void, std::string> register_speech_commands(desktop::CommandRouter& router, SpeechParts parts);

}  // namespace tv::commands
