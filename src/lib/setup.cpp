#include "lib/setup.hpp"

#include "commands/shortcuts/shortcuts_commands.hpp"
#include "db/error.hpp"
#include "keyboard/shortcuts.hpp"
#include "lib/account_setup.hpp"
#include "lib/app_emitter.hpp"
#include "lib/plugins.hpp"
#include "net/http_client.hpp"
#include "speech/direct/config.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "startup/sign_in/account_switch.hpp"
#include "state/local.hpp"

#include <cstdlib>

namespace tv {

namespace {

std::shared_ptr<speech::direct::SpeechState> make_speech_state() {
  auto state = std::make_shared<speech::direct::SpeechState>();
  // The remote configuration's recogniser overrides; none in this build.
  auto no_overrides = [] { return speech::direct::SpeechOverrides{}; };
  state->direct = std::make_shared<const speech::direct::DirectConfig>(
      speech::direct::default_direct_config(std::getenv("TAVIREN_SPEECH_KEY"), net::HttpClient{}, no_overrides));
  return state;
}

// The two shortcuts from the stored settings, with their fallbacks.
std::shared_ptr<keyboard::Shortcuts> make_shortcuts(desktop::App& app, const settings::Settings& settings) {
  auto emitter = app_emitter(app);
  auto shortcuts = std::make_shared<std::weak_ptr<keyboard::Shortcuts>>();
  auto keyboard = std::make_shared<keyboard::KeyboardState>(
      // The dictation session's key port; key messages have no receiver in this build.
      [](keyboard::KeyMsg) {},
      // The tap started or stopped: the pages learn the new status.
      [emitter, shortcuts] {
        if (auto held = shortcuts->lock()) commands::shortcuts::emit_shortcuts_changed(*emitter, held->status());
      });
  auto [basic, ai] = keyboard::startup_accelerators(settings.basic_shortcut, settings.ai_shortcut);
  auto made = std::make_shared<keyboard::Shortcuts>(std::move(keyboard), basic, ai);
  *shortcuts = made;
  return made;
}

}  // namespace

CommandPorts command_ports(desktop::App& app) {
  return CommandPorts{
      .system = system_ports(app),
      // The dictation session and the remote configuration task are not part
      // of this build: their messages have no receiver.
      .configure_session = [](const session::SessionConfig&) {},
      .send_preferences = [](const remote::Preferences&) {},
      // No remote configuration: the built-in page table alone.
      .remote_links = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
      .mic = speech::mic::pulse::default_mic(),
      .clock = std::make_shared<const runtime::SystemClock>()};
}

std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs) {
  auto clock = std::make_shared<const runtime::SystemClock>();
  auto local = state::init_state_db(*inputs.runtime, inputs.data_dir, clock);
  if (!local) return std::unexpected(db::db_error_text(local.error()));

  app.manage(make_speech_state());
  app.manage(*local);

  auto manager = make_auth_manager(*inputs.runtime, inputs.data_dir, clock);
  // Bound before anything can sign in: another account's sign-in clears the
  // previous one's local data first.
  manager->set_account_switch_hook(startup::sign_in::on_account_switch((*local)->db, app_emitter(app)));
  start_account_tasks(app, manager);
  app.manage(manager);

  app.manage(make_shortcuts(app, (*local)->settings.get()));
  handle_sign_in_links(app, manager);
  return create_windows(app, inputs.autostarted);
}

}  // namespace tv
