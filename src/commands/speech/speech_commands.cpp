#include "commands/speech/speech_commands.hpp"

#include "auth/auth_manager.hpp"
#include "commands/speech/mic_check.hpp"
#include "commands/speech/speech_test.hpp"
#include "desktop/command_binder.hpp"
#include "settings/speech_language.hpp"
#include "state/local.hpp"

namespace tv::commands {

using speech::direct::SpeechState;

void register_speech_commands(desktop::CommandRouter& router, SpeechCommandPorts ports) {
  desktop::bind_task(router, "mic_check", {"state"},
                     [ports](const SpeechState& state) { return mic_check(state, ports.mic, *ports.clock); });
  desktop::bind_task(
      router, "speech_test_start", {"state", "auth", "local"},
      [ports](desktop::App& app, std::shared_ptr<SpeechState> state, std::shared_ptr<tv::auth::AuthManager> manager,
              std::shared_ptr<state::Local> local) {
        SpeechTestPorts test_ports{
            .signed_in =
                [manager] { return !std::holds_alternative<tv::auth::SignedOut>(manager->auth_snapshot()); },
            .language = [local] { return settings::speech_language(local->settings.get().language); },
            .mic = ports.mic,
            .clock = ports.clock,
            .executor = app.executor(),
            .emitter = ports.emitter(app)};
        return speech_test_start(std::move(state), std::move(test_ports));
      });
  desktop::bind_now(router, "speech_test_stop", {"state"}, speech_test_stop);
}

}  // namespace tv::commands
