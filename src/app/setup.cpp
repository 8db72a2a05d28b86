#include "app/setup.hpp"

#include "api/config.hpp"
#include "db/error.hpp"
#include "db/open.hpp"
#include "keyboard/portal/portal_client.hpp"
#include "keyboard/shortcuts.hpp"
#include "keyboard/x11/tap.hpp"
#include "app/account/account_setup.hpp"
#include "desktop/app_emitter.hpp"
#include "app/dictation/injector_choice.hpp"
#include "app/plugins.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "speech/direct/config.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "app/ai_panel/panel_wiring.hpp"
#include "app/dictation/cloud_state_refresh.hpp"
#include "app/dictation/dictation_busy.hpp"
#include "app/dictation/key_input.hpp"
#include "app/dictation/shortcut_status.hpp"
#include "app/dictation/session_config.hpp"
#include "app/dictation/wiring.hpp"
#include "app/remote/remote_host.hpp"
#include "app/remote/remote_setup.hpp"
#include "app/account/account_switch.hpp"
#include "app/sync/sync_tasks.hpp"
#include "app/tray_menu/tray_menu.hpp"
#include "app/updates/menu_refresh.hpp"
#include "app/updates/updates.hpp"
#include "state/local.hpp"
#include "telemetry/flush.hpp"
#include "x11/posted_keys.hpp"

#include <cstdlib>

namespace tv {

namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr auto injection_restore_limit = std::chrono::milliseconds(2500);

// The recogniser follows the overrides of the remote configuration in force.
std::shared_ptr<speech::direct::SpeechState> make_speech_state(std::shared_ptr<const remote::RemoteState> remote) {
  auto state = std::make_shared<speech::direct::SpeechState>();
  state->direct = std::make_shared<const speech::direct::DirectConfig>(
      speech::direct::default_direct_config(std::getenv("TAVIREN_SPEECH_KEY"), net::HttpClient{},
                                            app::remote::remote_speech_overrides(std::move(remote))));
  return state;
}

// A changed setting applies to the next dictation.
commands::ConfigureSession configure_session_port(desktop::App& app) {
  return [weak = app.weak_from_this()](const settings::Settings& settings) {
    auto app = weak.lock();
    if (!app) return;
    if (auto session = app->try_state<session::SessionHandle>()) {
      (void)session->sender.send(session::Configure{app::dictation::session_config_from_settings(settings)});
    }
  };
}

// The remote task: its host operations over the account, the store and the
// menu, and its auth watch on `auth`. Registers RemoteSignals.
void start_remote_configuration(desktop::App& app, runtime::Runtime& runtime,
                                const std::shared_ptr<remote::RemoteState>& remote_state,
                                const std::shared_ptr<auth::AuthManager>& manager,
                                const std::shared_ptr<state::Local>& local, std::shared_ptr<events::Emitter> events,
                                runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  // New strings reach the menu texts once the menu and the update manager
  // exist.
  auto refresh_menu = [weak = app.weak_from_this()] {
    if (auto app = weak.lock()) app::updates::refresh_menu_with_update_status(*app);
  };
  app::remote::SyncedSettingsPorts ports{configure_session_port(app), events};
  remote::RemoteEnv env{events,
                        manager->api(),
                        remote_state,
                        manager->api().config().version,
                        std::string(api::platform_name),
                        app::remote::make_remote_host(manager, local, std::move(ports), std::move(refresh_menu))};
  auto signals = app::remote::start_remote_task(runtime.executor(), std::move(env), std::move(auth));
  app.manage(std::make_shared<remote::RemoteSignals>(std::move(signals)));
}

// The keyboard layer feeding the session, with the two shortcuts of the
// stored settings (or their fallbacks).
std::shared_ptr<keyboard::Shortcuts> make_shortcuts(desktop::App& app, const session::SessionHandle& session,
                                                    const settings::Settings& settings,
                                                    keyboard::ShortcutSource source) {
  auto keyboard = std::make_shared<keyboard::KeyboardState>(app::dictation::forward_key_to_session(session),
                                                            app::dictation::on_tap_status(app.weak_from_this(),
                                                                                          app_emitter(app)));
  auto [basic, ai] = keyboard::startup_accelerators(settings.basic_shortcut, settings.ai_shortcut, source);
  return std::make_shared<keyboard::Shortcuts>(std::move(keyboard), basic, ai, source);
}

// What watches the keys: the X11 tap, or the desktop's portal session; with
// neither only the launch commands press the shortcut (plugins.cpp).
std::jthread start_shortcut_source(desktop::App& app, const std::shared_ptr<keyboard::Shortcuts>& shortcuts,
                                   const std::shared_ptr<x11::PostedKeys>& posted_keys) {
  switch (shortcuts->source()) {
    case keyboard::ShortcutSource::x11_tap:
      return keyboard::x11::spawn_keyboard_tap(shortcuts->keyboard_ptr(), posted_keys);
    case keyboard::ShortcutSource::portal:
      return keyboard::portal::spawn_portal_shortcuts(shortcuts, app::dictation::on_tap_status(app.weak_from_this(),
                                                                                               app_emitter(app)));
    case keyboard::ShortcutSource::launch_commands: break;
  }
  return {};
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
  return CommandPorts{.system = system_ports(app),
                      .configure_session = configure_session_port(app),
                      .send_preferences =
                          [weak](const remote::Preferences& changed) {
                            auto app = weak.lock();
                            if (!app) return;
                            if (auto signals = app->try_state<remote::RemoteSignals>())
                              signals->send(remote::signal::Preferences{changed});
                          },
                      // The links of the remote configuration in force.
                      .remote_links = [weak](std::string_view key) -> std::optional<std::string> {
                        auto app = weak.lock();
                        auto state = app ? app->try_state<remote::RemoteState>() : nullptr;
                        if (!state) return std::nullopt;
                        const remote::RemoteConfig config = remote::remote_config_snapshot(*state);
                        auto link = config.links.find(std::string(key));
                        if (link == config.links.end()) return std::nullopt;
                        return link->second;
                      },
                      .mic = speech::mic::pulse::default_mic(),
                      .clock = std::make_shared<const runtime::SystemClock>()};
}

std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs) {
  auto& runtime = *inputs.runtime;
  auto clock = std::make_shared<const runtime::SystemClock>();
  auto events = app_emitter(app);

  // The local store, then a copy of its settings for the shortcuts.
  auto local = state::init_state_db(runtime, inputs.data_dir, clock);
  if (!local) {
    return std::unexpected(
        fmt::format("{} ({})", db::error_text(local.error()), (inputs.data_dir / db::kDatabaseFileName).string()));
  }
  const settings::Settings settings = (*local)->settings.get();

  // The remote cache, read before the menu and the windows use its strings.
  auto remote_state = app::remote::load_remote_state(inputs.data_dir);
  app.manage(remote_state);

  app.manage(make_speech_state(remote_state));
  app.manage(*local);
  app::ai_panel::register_panel_state(app);
  auto cloud_speech = std::make_shared<speech::hybrid::CloudSpeechState>();
  app.manage(cloud_speech);

  // The account: another account's sign-in clears the previous one's local
  // data first, so the hook is bound before anything can sign in.
  auto manager = app::account::make_auth_manager(runtime, inputs.data_dir, clock);
  manager->set_account_switch_hook(app::account::on_account_switch((*local)->db, events));
  // Made before the refresh loop starts, so that a session its first
  // refresh restores still reaches the remote task.
  auto remote_auth = manager->subscribe();
  app::account::start_account_tasks(app, manager);
  app.manage(manager);

  // The tap and the injector share one record of the keys we post: the tap
  // lets them through as ours.
  auto posted_keys = std::make_shared<x11::PostedKeys>();
  auto injection = std::make_shared<app::dictation::InjectorChoice>(
      app::dictation::make_injector(inputs.display, posted_keys, inputs.data_dir));
  app.manage(injection);
  inputs.lifetime->injector = injection->injector;
  app::ai_panel::register_finish_platform(app, inputs.lifetime->injector, inputs.display);
  auto session = app::dictation::build_dictation_wiring(app, {.auth = manager,
                                                              .runtime = &runtime,
                                                              .injector = inputs.lifetime->injector,
                                                              .clock = clock,
                                                              .events = events});
  app.manage(std::make_shared<session::SessionHandle>(session));

  start_remote_configuration(app, runtime, remote_state, manager, *local, events, std::move(remote_auth));

  app::dictation::spawn_cloud_state_refresh(runtime.executor(), manager->subscribe(), cloud_speech, events);
  telemetry::spawn_telemetry_flush_loop(
      runtime.executor(), {.db = (*local)->db,
                           .wake = std::shared_ptr<runtime::Notify>(*local, &(*local)->telemetry_wake),
                           .auth = manager,
                           .on_revs = app::remote::forward_server_revs(*app.try_state<remote::RemoteSignals>())});
  app::sync::start_sync_tasks(runtime.executor(), *local, manager, events);

  auto shortcuts = make_shortcuts(app, session, settings, display_session::shortcut_source(inputs.display));
  app.manage(shortcuts);
  inputs.lifetime->shortcut_timer = keyboard::spawn_shortcut_timer(shortcuts->keyboard_ptr());
  inputs.lifetime->keyboard_tap = start_shortcut_source(app, shortcuts, posted_keys);

  app::account::handle_sign_in_links(app, manager);

  if (auto tray = app::tray_menu::build_tray_menu(app); !tray) return std::unexpected(tray.error());

  app::updates::start_updates(app, runtime,
                              {.api_base = api::api_config().api_base,
                               .pubkey = updater_pubkey(app),
                               .data_dir = inputs.data_dir,
                               .own_executable = own_executable(),
                               .clock = clock,
                               .restart =
                                   [weak = app.weak_from_this(), lifetime = inputs.lifetime] {
                                     lifetime->restart_into_update = true;
                                     if (auto app = weak.lock()) app->exit(0);
                                   },
                               .dictation_busy = app::dictation::dictation_busy(app.weak_from_this())});

  return create_windows(app, inputs.autostarted);
}

}  // namespace tv
