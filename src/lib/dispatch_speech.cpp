// The microphone check of the onboarding and the Home page's speech test.
#include "auth/auth_manager.hpp"
#include "commands/speech/speech_test.hpp"
#include "commands/system/mic_check.hpp"
#include "lib/app_emitter.hpp"
#include "lib/dispatch_areas.hpp"
#include "settings/speech_language.hpp"
#include "state/local.hpp"

#include <boost/asio/this_coro.hpp>

namespace tv::dispatch {

namespace {

using SpeechStatePtr = std::shared_ptr<speech::direct::SpeechState>;

Task<Reply> mic_check(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto state = desktop::read_state<speech::direct::SpeechState>(*app, inv, "state");
  if (!state) co_return std::unexpected(state.error());
  SpeechStatePtr held = std::move(*state);
  std::expected<void, std::string> checked = co_await commands::mic_check(*held, ports->mic, *ports->clock);
  co_return null_or(checked);
}

Task<Reply> speech_test_start(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto state = desktop::read_state<speech::direct::SpeechState>(*app, inv, "state");
  if (!state) co_return std::unexpected(state.error());
  auto auth = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!auth) co_return std::unexpected(auth.error());
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  std::shared_ptr<auth::AuthManager> manager = std::move(*auth);
  std::shared_ptr<state::Local> store = std::move(*local);
  runtime::Executor executor = co_await boost::asio::this_coro::executor;
  commands::SpeechTestPorts test_ports{
      .signed_in = [manager] { return !std::holds_alternative<auth::SignedOut>(manager->auth_snapshot()); },
      .language = [store] { return settings::speech_language(store->settings.get().language); },
      .mic = ports->mic,
      .clock = ports->clock,
      .executor = std::move(executor),
      .emitter = app_emitter(*app)};
  SpeechStatePtr held = std::move(*state);
  std::expected<json::Json, std::string> started = co_await commands::speech_test_start(held, std::move(test_ports));
  co_return reply_of(std::move(started));
}

}  // namespace

void add_speech_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports) {
  router.task("mic_check", [ports](std::shared_ptr<App> app, Invocation inv) {
    return mic_check(std::move(app), std::move(inv), ports);
  });
  router.task("speech_test_start", [ports](std::shared_ptr<App> app, Invocation inv) {
    return speech_test_start(std::move(app), std::move(inv), ports);
  });
  router.now("speech_test_stop", [](App& app, const Invocation& inv) -> Reply {
    auto state = desktop::read_state<speech::direct::SpeechState>(app, inv, "state");
    if (!state) return std::unexpected(state.error());
    return commands::speech_test_stop(**state);
  });
}

}  // namespace tv::dispatch
