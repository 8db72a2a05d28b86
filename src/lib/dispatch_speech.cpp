// The microphone check of the onboarding.
#include "commands/system/mic_check.hpp"
#include "lib/dispatch_areas.hpp"

namespace tv::dispatch {

namespace {

Task<Reply> mic_check(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto state = desktop::read_state<speech::direct::SpeechState>(*app, inv, "state");
  if (!state) co_return std::unexpected(state.error());
  std::shared_ptr<speech::direct::SpeechState> held = std::move(*state);
  std::expected<void, std::string> checked = co_await commands::mic_check(*held, ports->mic, *ports->clock);
  co_return null_or(checked);
}

}  // namespace

void add_speech_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports) {
  router.task("mic_check", [ports](std::shared_ptr<App> app, Invocation inv) {
    return mic_check(std::move(app), std::move(inv), ports);
  });
}

}  // namespace tv::dispatch
