#include "commands/speech/speech_commands.hpp"

#include "commands/speech/mic_check.hpp"
#include "commands/speech/speech_test.hpp"
#include "desktop/command_binder.hpp"
#include "settings/speech_language.hpp"

namespace tv::commands {

using speech::direct::SpeechState;

std::expected<void, std::string> register_speech_commands(desktop::CommandRouter& router, SpeechParts parts) {
  auto required = desktop::require_parts("speech", parts.members());
  if (!required) return required;
  desktop::bind_task(router, "mic_check", [state = parts.state, mic = parts.mic, clock = parts.clock] {
    return mic_check(*state, mic, *clock);
  });
  desktop::bind_task(router, "speech_test_start", [parts](desktop::App& app) {
    SpeechTestParts test_parts{
        .signed_in =
            [auth = parts.auth] { return !std::holds_alternative<tv::auth::SignedOut>(auth->auth_snapshot()); },
        .language = [local = parts.local] { return settings::speech_language(local->settings.get().language); },
        .mic = parts.mic,
        .clock = parts.clock,
        .executor = app.executor(),
        .emitter = parts.events};
    return speech_test_start(parts.state, std::move(test_parts));
  });
  desktop::bind_now(router, "speech_test_stop", [state = parts.state] { return speech_test_stop(*state); });
  return {};
}

}  // namespace tv::commands
