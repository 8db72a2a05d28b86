#include "app/setup.hpp"

#include "ai/panel_state.hpp"
#include "api/config.hpp"
#include "app/account/account_setup.hpp"
#include "app/account/account_switch.hpp"
#include "app/dictation/dictation_busy.hpp"
#include "app/dictation/injector_choice.hpp"
#include "app/dictation/key_input.hpp"
#include "app/dictation/session_config.hpp"
#include "app/dictation/shortcut_status.hpp"
#include "app/dictation/wiring.hpp"
#include "app/dispatch.hpp"
#include "app/plugins.hpp"
#include "app/remote/remote_host.hpp"
#include "app/remote/remote_setup.hpp"
#include "app/sync/sync_tasks.hpp"
#include "app/tray_menu/tray_menu.hpp"
#include "app/updates/menu_refresh.hpp"
#include "app/updates/updates.hpp"
#include "app/windows/window_behaviour.hpp"
#include "config/app_context.hpp"
#include "config/events.hpp"
#include "db/error.hpp"
#include "db/open.hpp"
#include "desktop/app_emitter.hpp"
#include "keyboard/portal/portal_client.hpp"
#include "keyboard/shortcuts.hpp"
#include "keyboard/x11/tap.hpp"
#include "kv/kv_store.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "speech/direct/config.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "speech/hybrid/cloud_state_refresh.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "state/local.hpp"
#include "sync/sync_state.hpp"
#include "telemetry/flush.hpp"
#include "usage/usage_log.hpp"
#include "x11/posted_keys.hpp"

#include <cstdlib>

namespace tv {

namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr auto injection_restore_limit = std::chrono::milliseconds(2500);
// A refresh's reply normally comes within a second; a logout's SIGKILL
// follows SIGTERM after far longer.
constexpr auto token_store_limit = std::chrono::seconds(5);

// The recogniser follows the overrides of the remote configuration in force.
std::shared_ptr<speech::direct::SpeechState> make_speech_state(std::shared_ptr<const remote::RemoteState> remote) {
  auto state = std::make_shared<speech::direct::SpeechState>();
  state->direct = std::make_shared<const speech::direct::DirectConfig>(
      speech::direct::default_direct_config(std::getenv("TAVIREN_SPEECH_KEY"), net::HttpClient{},
                                            app::remote::remote_speech_overrides(std::move(remote))));
  return state;
}

// What a store that cannot be opened or read ends the program with.
std::string store_error(const db::DbError& error, const std::filesystem::path& data_dir) {
  return fmt::format("{} ({})", db::error_text(error), (data_dir / db::kDatabaseFileName).string());
}

// The account's state as a finished dictation is kept under; signed out once
// the account is gone.
std::function<auth::AuthSnapshot()> auth_snapshot_of(std::weak_ptr<auth::AuthManager> manager) {
  return [manager = std::move(manager)]() -> auth::AuthSnapshot {
    auto held = manager.lock();
    return held ? held->auth_snapshot() : auth::AuthSnapshot{auth::SignedOut{}};
  };
}

// A changed setting applies to the next dictation.
commands::ConfigureSession configure_session_port(session::SessionHandle session) {
  return [session = std::move(session)](const settings::Settings& settings) {
    (void)session.sender.send(session::Configure{app::dictation::session_config_from_settings(settings)});
  };
}

// The remote task: its host operations over the account, the store and the
// menu, and its auth watch on `auth`.
remote::RemoteSignals spawn_remote_configuration(
    runtime::Runtime& runtime, const std::shared_ptr<remote::RemoteState>& remote_state, const api::ApiClient& api,
    const std::shared_ptr<auth::AuthManager>& manager, const std::shared_ptr<state::Local>& local,
    app::remote::SyncedSettingsParts ports, std::function<void()> refresh_menu,
    runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  remote::RemoteParts env{ports.events,
                          api,
                          remote_state,
                          api.config().version,
                          std::string(api::platform_name),
                          app::remote::make_remote_host(manager, api, local, ports, std::move(refresh_menu))};
  return app::remote::spawn_remote_tasks(runtime.executor(), std::move(env), std::move(auth));
}

// The keyboard layer feeding the session, with the two shortcuts of the
// stored settings (or their fallbacks).
std::shared_ptr<keyboard::Shortcuts> make_shortcuts(const session::SessionHandle& session,
                                                    keyboard::TapStatusCallback on_status,
                                                    const settings::Settings& settings,
                                                    keyboard::ShortcutSource source) {
  auto keyboard = std::make_shared<keyboard::KeyboardState>(app::dictation::forward_key_to_session(session),
                                                            std::move(on_status));
  auto [basic, ai] = keyboard::startup_accelerators(settings.basic_shortcut, settings.ai_shortcut, source);
  return std::make_shared<keyboard::Shortcuts>(std::move(keyboard), basic, ai, source);
}

// What watches the keys: the X11 tap, or the desktop's portal session; with
// neither only the launch commands press the shortcut (plugins.cpp).
std::jthread spawn_shortcut_source(const std::shared_ptr<keyboard::Shortcuts>& shortcuts,
                                   keyboard::TapStatusCallback on_status,
                                   const std::shared_ptr<x11::PostedKeys>& posted_keys) {
  switch (shortcuts->source()) {
    case keyboard::ShortcutSource::x11_tap:
      return keyboard::x11::spawn_keyboard_tap(shortcuts->keyboard_ptr(), posted_keys);
    case keyboard::ShortcutSource::portal:
      return keyboard::portal::spawn_portal_shortcuts(shortcuts, std::move(on_status));
    case keyboard::ShortcutSource::launch_commands: break;
  }
  return {};
}

// The links of the remote configuration in force.
commands::web::RemoteLinks remote_links(std::shared_ptr<const remote::RemoteState> state) {
  return [state = std::move(state)](std::string_view key) -> std::optional<std::string> {
    const remote::RemoteConfig config = remote::remote_config_snapshot(*state);
    auto link = config.links.find(std::string(key));
    if (link == config.links.end()) return std::nullopt;
    return link->second;
  };
}

}  // namespace

void ProgramLifetime::end_tray_menu() {
  if (tray_menu) tray_menu->end();
}

void ProgramLifetime::end() {
  if (account && !account->finish_rotations(token_store_limit)) {
    logger.warn("a token refresh was still under way at exit; the next start may need a new sign-in");
  }
  for (auto* thread : {&keyboard_tap, &shortcut_timer}) {
    thread->request_stop();
    if (thread->joinable()) thread->join();
  }
  if (injector && !injector->close(injection_restore_limit)) {
    logger.warn("an injection was still running at exit; the clipboard may not be restored");
  }
}

std::expected<MadeParts, std::string> setup(desktop::App& app, const SetupParts& inputs) {
  auto& runtime = *inputs.runtime;
  auto clock = std::make_shared<const runtime::SystemClock>();
  auto events = app_emitter(app);

  // The local store, then a copy of its settings for the shortcuts.
  auto made_local = state::init_state_db(runtime, inputs.data_dir, clock);
  if (!made_local) return std::unexpected(store_error(made_local.error(), inputs.data_dir));
  const std::shared_ptr<state::Local> local = *made_local;
  const settings::Settings settings = local->settings.get();
  // The dictation log behind the usage figures, read before the first count.
  auto usage = runtime::block_on(runtime, usage::load_usage(local->db, clock->now_ms()));
  if (!usage) return std::unexpected(store_error(usage.error(), inputs.data_dir));
  // The sync's wake and status, and the analytics flush's wake.
  auto sync = std::make_shared<sync::SyncState>();
  auto telemetry_wake = std::make_shared<runtime::Notify>();

  // The remote cache, read before the menu and the windows use its strings.
  auto remote_state = app::remote::load_remote_state(inputs.data_dir);

  auto speech_state = make_speech_state(remote_state);
  auto panel = std::make_shared<ai::PanelState>();
  auto cloud_speech = std::make_shared<speech::hybrid::CloudSpeechState>();

  // The menu-bar icon, which the dictation animates and the updates name.
  auto tray = app::tray_menu::build_tray_menu(app);
  if (!tray) return std::unexpected(tray.error());
  inputs.lifetime->tray_menu = tray->items;

  // The account: another account's sign-in clears the previous one's local
  // data first, so the hook is bound before anything can sign in.
  auto kv = kv::KvStore::open(inputs.data_dir / "kv.json");
  // The service's API client, shared by everything that calls the service.
  auto api = app::account::make_api_client(kv::installation_id(*kv));
  auto manager = app::account::make_auth_manager(runtime, api, kv, clock);
  manager->set_account_switch_hook(app::account::on_account_switch(local->db, events));
  // Made before the refresh loop starts, so that a session its first
  // refresh restores still reaches the remote task.
  auto remote_auth = manager->subscribe();
  inputs.lifetime->account = manager;

  // The tap and the injector share one record of the keys we post: the tap
  // lets them through as ours.
  auto posted_keys = std::make_shared<x11::PostedKeys>();
  const app::dictation::InjectorChoice injection =
      app::dictation::make_injector(inputs.display, posted_keys, inputs.data_dir, app.weak_from_this());
  inputs.lifetime->injector = injection.injector;

  // The dictation; the shortcuts that feed the session are made after it.
  const app::dictation::KeepParts keep{.local = local,
                                       .usage = *usage,
                                       .auth = auth_snapshot_of(manager),
                                       .events = events,
                                       .sync = sync,
                                       .telemetry_wake = telemetry_wake,
                                       .executor = runtime.executor()};
  auto work = std::make_shared<app::dictation::FinishingWork>();
  auto shortcuts_made = std::make_shared<app::dictation::ShortcutsSlot>();
  auto focus = app::ai_panel::panel_focus_return(inputs.display);
  auto session = app::dictation::build_dictation_wiring(app, {.auth = manager,
                                                              .runtime = &runtime,
                                                              .local = local,
                                                              .injector = injection.injector,
                                                              .clock = clock,
                                                              .events = events,
                                                              .speech = speech_state,
                                                              .api = api,
                                                              .cloud_state = cloud_speech,
                                                              .keep = keep,
                                                              .work = work,
                                                              .indicator = tray->indicator,
                                                              .panel = panel,
                                                              .focus = focus,
                                                              .shortcuts = shortcuts_made});
  const auto configure_session = configure_session_port(session);

  // Made before the background tasks: the remote configuration's menu
  // refresh reads its status.
  auto updates = app::updates::make_update_manager(
      runtime, {.api_base = api::api_config().api_base,
                .pubkey = std::string(config::updater_public_key()),
                .data_dir = inputs.data_dir,
                .own_executable = own_executable(),
                .clock = clock,
                .restart =
                    [weak = app.weak_from_this(), lifetime = inputs.lifetime] {
                      lifetime->restart_into_update = true;
                      if (auto app = weak.lock()) app->exit(0);
                    },
                .dictation_busy = app::dictation::dictation_busy(app.weak_from_this(), session, work, panel)});

  // The background tasks.
  app::account::spawn_account_tasks(app, runtime.executor(), manager);
  const remote::RemoteSignals remote_signals = spawn_remote_configuration(
      runtime, remote_state, *api, manager, local, {configure_session, events},
      // New strings reach the menu texts, with an offered update kept.
      [menu = tray->items, updates] { app::updates::refresh_menu_with_update_status(*menu, *updates); },
      std::move(remote_auth));
  speech::hybrid::spawn_cloud_state_refresh(runtime.executor(), manager->subscribe(), cloud_speech,
                                            [events] { events->emit(config::events::usage_changed, nullptr); });
  telemetry::spawn_telemetry_flush_loop(runtime.executor(),
                                        {.db = local->db,
                                         .wake = telemetry_wake,
                                         .api = api,
                                         .auth = manager,
                                         .on_revs = app::remote::forward_server_revs(remote_signals)});
  app::sync::spawn_sync_tasks(runtime.executor(), local, sync, api, manager, events);
  app::updates::spawn_update_tasks(app, runtime.executor(), updates, tray->items);

  // The keyboard threads.
  auto tap_status = app::dictation::on_tap_status(shortcuts_made, events);
  auto shortcuts = make_shortcuts(session, tap_status, settings, display_session::shortcut_source(inputs.display));
  shortcuts_made->set(shortcuts);
  inputs.lifetime->shortcut_timer = keyboard::spawn_shortcut_timer(shortcuts->keyboard_ptr());
  inputs.lifetime->keyboard_tap = spawn_shortcut_source(shortcuts, tap_status, posted_keys);

  // What links and later launches reach.
  if (inputs.deep_links) {
    app::account::handle_sign_in_links(app, *inputs.deep_links, manager, api, runtime.executor());
  }
  if (inputs.launches) {
    auto launch_commands = std::make_shared<app::dictation::LaunchCommands>(session, local);
    receive_later_launches(
        app, *inputs.launches,
        {.run_command = [launch_commands](app::dictation::LaunchCommand command) { launch_commands->run(command); },
         .deep_links = inputs.deep_links});
  }

  // The AI panel's parts and its one finish, the pages' commands and the
  // windows' behaviour, then the windows that call them.
  const remote::SendPreferences send_preferences = app::remote::forward_preferences(remote_signals);
  auto panel_parts = std::make_shared<const app::ai_panel::PanelParts>(
      app::ai_panel::PanelParts{.state = panel,
                                .injector = injection.injector,
                                .focus = focus,
                                .blocking = &runtime.blocking(),
                                .work = work,
                                .overlay = std::make_shared<app::dictation::AppUiPort>(
                                    app::dictation::AppUiPort::Parts{.app = app.weak_from_this(),
                                                                     .events = events,
                                                                     .error_counter = {},
                                                                     .escape_cancel = {},
                                                                     .indicator = tray->indicator,
                                                                     .panel = nullptr,
                                                                     .focus = nullptr}),
                                .keep = keep,
                                .send_preferences = send_preferences});
  const app::ai_panel::PanelFinish panel_finish = app::ai_panel::make_panel_finish(app.weak_from_this(),
                                                                                   *panel_parts);
  CommandParts commands{
      .system = system_parts(inputs.autostart, injection),
      .settings = {.local = local, .configure_session = configure_session, .send_preferences = send_preferences},
      .history = {.local = local},
      .usage = {.usage = *usage, .local = local, .cloud = cloud_speech},
      .shortcuts = {.shortcuts = shortcuts, .local = local},
      .auth = {.api = api, .auth = manager},
      .web = {.api = api, .auth = manager, .links = remote_links(remote_state)},
      .remote = {.state = remote_state},
      .sync = {.local = local, .sync = sync, .api = api, .auth = manager},
      .speech = {.state = speech_state,
                 .auth = manager,
                 .local = local,
                 .mic = speech::mic::pulse::default_mic(),
                 .clock = clock,
                 .events = events},
      .ai = {.panel = panel,
             .local = local,
             .api = api,
             .auth = manager,
             .events = events,
             .clock = clock,
             .finish = panel_finish},
      .updates = {.manager = updates}};
  auto made_router = make_command_router(commands);
  if (!made_router) return std::unexpected(made_router.error());
  auto router = std::make_shared<const desktop::CommandRouter>(std::move(*made_router));
  app.set_invoke_handler([router](desktop::App& app, desktop::Invocation invocation) {
    return router->dispatch(app, std::move(invocation));
  });
  auto windows = std::make_shared<app::windows::WindowBehaviour>(
      app::windows::wall_clock_ms,
      [executor = runtime.executor(), manager](desktop::App&) {
        app::account::refresh_account_on_focus(executor, manager);
      },
      app::ai_panel::close_panel_request(panel_finish));
  app.set_window_event_handler([windows](desktop::App& app, std::string_view label, desktop::WindowEvent& event) {
    windows->on_event(app, label, event);
  });

  if (auto created = create_windows(app, inputs.autostarted); !created) return std::unexpected(created.error());
  return MadeParts{.commands = std::move(commands), .panel = panel_parts};
}

}  // namespace tv
