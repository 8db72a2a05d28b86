#include "lib/setup.hpp"

#include "db/error.hpp"
#include "keyboard/shortcuts.hpp"
#include "keyboard/x11/tap.hpp"
#include "lib/account_setup.hpp"
#include "lib/app_emitter.hpp"
#include "lib/plugins.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "speech/direct/config.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "startup/callbacks/callbacks.hpp"
#include "startup/dictation/session_config.hpp"
#include "startup/dictation/wiring.hpp"
#include "startup/sign_in/account_switch.hpp"
#include "startup/tray_menu/tray_menu.hpp"
#include "state/local.hpp"
#include "telemetry/flush.hpp"

// Last: the X11 headers behind it define macros (Status, None) that clash with ours.
#include "injector/x11/system_injector.hpp"

#include <cstdlib>

namespace tv {

namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr auto injection_restore_limit = std::chrono::milliseconds(2500);

std::shared_ptr<speech::direct::SpeechState> make_speech_state() {
  auto state = std::make_shared<speech::direct::SpeechState>();
  // The remote configuration's recogniser overrides; none in this build.
  auto no_overrides = [] { return speech::direct::SpeechOverrides{}; };
  state->direct = std::make_shared<const speech::direct::DirectConfig>(
      speech::direct::default_direct_config(std::getenv("TAVIREN_SPEECH_KEY"), net::HttpClient{}, no_overrides));
  return state;
}

// The keyboard layer feeding the session, with the two shortcuts of the
// stored settings (or their fallbacks).
std::shared_ptr<keyboard::Shortcuts> make_shortcuts(desktop::App& app, const session::SessionHandle& session,
                                                    const settings::Settings& settings) {
  auto keyboard = std::make_shared<keyboard::KeyboardState>(
      startup::callbacks::forward_key_to_session(session),
      startup::callbacks::on_tap_status(app.weak_from_this(), app_emitter(app)));
  auto [basic, ai] = keyboard::startup_accelerators(settings.basic_shortcut, settings.ai_shortcut);
  return std::make_shared<keyboard::Shortcuts>(std::move(keyboard), basic, ai);
}

}  // namespace

void ProgramLifetime::end() {
  for (auto* thread : {&keyboard_tap, &shortcut_timer}) {
    thread->request_stop();
    if (thread->joinable()) thread->join();
  }
  if (injector && !injector->close(injection_restore_limit)) {
    logger.warn("an injection was still running at exit; the clipboard may not be restored");
  }
}

CommandPorts command_ports(desktop::App& app) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  return CommandPorts{
      .system = system_ports(app),
      // A changed setting applies to the next dictation.
      .configure_session =
          [weak](const settings::Settings& settings) {
            auto app = weak.lock();
            if (!app) return;
            if (auto session = app->try_state<session::SessionHandle>()) {
              (void)session->sender.send(
                  session::Configure{startup::dictation::session_config_from_settings(settings)});
            }
          },
      // The remote configuration task is not part of this build: its
      // messages have no receiver.
      .send_preferences = [](const remote::Preferences&) {},
      // No remote configuration: the built-in page table alone.
      .remote_links = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
      .mic = speech::mic::pulse::default_mic(),
      .clock = std::make_shared<const runtime::SystemClock>()};
}

std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs) {
  auto& runtime = *inputs.runtime;
  auto clock = std::make_shared<const runtime::SystemClock>();
  auto events = app_emitter(app);

  // The local store, then a copy of its settings for the shortcuts.
  auto local = state::init_state_db(runtime, inputs.data_dir, clock);
  if (!local) return std::unexpected(db::db_error_text(local.error()));
  const settings::Settings settings = (*local)->settings.get();

  // (The remote cache, the UI string overrides and RemoteState come with the remote configuration.)

  app.manage(make_speech_state());
  app.manage(*local);
  // (PanelState comes with the AI panel.)
  auto cloud_speech = std::make_shared<speech::hybrid::CloudSpeechState>();
  app.manage(cloud_speech);

  // The account: another account's sign-in clears the previous one's local
  // data first, so the hook is bound before anything can sign in.
  auto manager = make_auth_manager(runtime, inputs.data_dir, clock);
  manager->set_account_switch_hook(startup::sign_in::on_account_switch((*local)->db, events));
  start_account_tasks(app, manager);
  app.manage(manager);

  // The tap and the injector share one record of the keys we post: the tap
  // lets them through as ours.
  auto posted_keys = std::make_shared<x11::PostedKeys>();
  inputs.lifetime->injector = std::make_shared<injector::x11::SystemInjector>(posted_keys);
  auto session = startup::dictation::build_dictation_wiring(
      app, {.auth = manager, .runtime = &runtime, .injector = inputs.lifetime->injector, .clock = clock,
            .events = events});
  app.manage(std::make_shared<session::SessionHandle>(session));

  // (The remote configuration task and its auth watch come with the remote configuration.)

  startup::callbacks::spawn_cloud_state_refresh(runtime.executor(), manager->subscribe(), cloud_speech, events);
  telemetry::spawn_telemetry_flush_loop(
      runtime.executor(),
      {.db = (*local)->db,
       .wake = std::shared_ptr<runtime::Notify>(*local, &(*local)->telemetry_wake),
       .auth = manager,
       // No remote configuration task in this build: the revisions have no receiver.
       .on_revs = [](const api::ClientRevs&) {}});
  // (The cloud-history sync tasks come with their subsystem.)

  auto shortcuts = make_shortcuts(app, session, settings);
  app.manage(shortcuts);
  inputs.lifetime->shortcut_timer = keyboard::spawn_shortcut_timer(shortcuts->keyboard_ptr());
  inputs.lifetime->keyboard_tap = keyboard::x11::spawn_keyboard_tap(shortcuts->keyboard_ptr(), posted_keys);

  handle_sign_in_links(app, manager);

  if (auto tray = startup::tray_menu::build_tray_menu(app); !tray) return std::unexpected(tray.error());

  // (The update facility comes with updates.)

  return create_windows(app, inputs.autostarted);
}

}  // namespace tv
