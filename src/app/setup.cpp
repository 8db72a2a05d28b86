/*
 * Builds the running program out of its parts and takes the long-lived ones down again at exit.
 * `setup` opens the store first, then makes the shared states, the tray menu, the account, the
 * dictation, the background tasks and the key threads, and makes the windows last. Each step takes
 * what the earlier ones made, so the order carries meaning: hooks and subscriptions are in place
 * before the tasks that trigger them. Parts that must be ended in a bounded or orderly way are
 * also put in the `ProgramLifetime`, which outlives `setup`. A step that returns an error ends the
 * set-up with its text.
 */
#include "app/setup.hpp"

#include "ai/panel_state.hpp"
#include "api/config.hpp"
#include "app/account/account_setup.hpp"
#include "app/account/account_switch.hpp"
#include "app/dictation/dictation_busy.hpp"
#include "app/dictation/injector_choice.hpp"
#include "app/dictation/key_input.hpp"
#include "app/dictation/quit_gate.hpp"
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

// The longest wait at exit for a running injection to finish and put the clipboard back. Together
// with the limit below, `ProgramLifetime::end` can spend 2.5 + 5 = 7.5 seconds in these two waits,
// besides joining the key threads.
constexpr auto injection_restore_limit = std::chrono::milliseconds(2500);
// A refresh's reply normally comes within a second; a logout's SIGKILL
// follows SIGTERM after far longer.
constexpr auto token_store_limit = std::chrono::seconds(5);

// The recogniser follows the overrides of the remote configuration in force.
std::shared_ptr<speech::direct::SpeechState> make_speech_state(std::shared_ptr<const remote::RemoteState> remote) {
  auto state = std::make_shared<speech::direct::SpeechState>();
  // The configuration object is const, yet it follows the remote one: it holds a function that
  // reads the overrides at each call, not a copy of them. The variable's value is null when it is
  // not set, and is passed on as it is.
  state->direct = std::make_shared<const speech::direct::DirectConfig>(
      speech::direct::default_direct_config(std::getenv("TAVIREN_SPEECH_KEY"), net::HttpClient{},
                                            app::remote::remote_speech_overrides(std::move(remote))));
  return state;
}

// What a store that cannot be opened or read ends the program with.
std::string store_error(const db::DbError& error, const std::filesystem::path& data_dir) {
  // The path in brackets tells the user which file to look at; with a data directory of
  // /home/u/data the text ends in "(/home/u/data/" followed by the database's file name and ")".
  return fmt::format("{} ({})", db::error_text(error), (data_dir / db::kDatabaseFileName).string());
}

// The account's state as a finished dictation is kept under; signed out once
// the account is gone.
std::function<auth::AuthSnapshot()> auth_snapshot_of(std::weak_ptr<auth::AuthManager> manager) {
  // The manager is locked only for the length of a call, so whoever keeps this function does not
  // keep the account alive.
  return [manager = std::move(manager)]() -> auth::AuthSnapshot {
    auto held = manager.lock();
    return held ? held->auth_snapshot() : auth::AuthSnapshot{auth::SignedOut{}};
  };
}

// A changed setting applies to the next dictation.
commands::ConfigureSession configure_session_port(session::SessionHandle session) {
  // The settings are converted on the caller's side, so the session gets a finished configuration
  // and never reads the record. The result of the send is dropped: a session that has ended gives
  // the caller no error.
  return [session = std::move(session)](const settings::Settings& settings) {
    (void)session.sender.send(session::Configure{app::dictation::session_config_from_settings(settings)});
  };
}

// The remote task: its host operations over the account, the store and the
// menu, and its auth watch on `auth`.
remote::RemoteSignals spawn_remote_configuration(
    runtime::Runtime& runtime, const std::shared_ptr<remote::RemoteState>& remote_state, const api::ApiClient& api,
    const std::shared_ptr<auth::AuthManager>& manager, const std::shared_ptr<state::Local>& local,
    app::remote::SyncedSettingsParts settings_parts, std::function<void()> refresh_menu,
    runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  // The fields are given by position, so this list has to keep the order in which
  // `RemoteTaskParts` declares them. `settings_parts` is copied into the host, because its emitter
  // is used here as well.
  remote::RemoteTaskParts task_parts{settings_parts.events,
                                     api,
                                     remote_state,
                                     api.config().version,
                                     std::string(api::platform_name),
                                     app::remote::make_remote_host(manager, api, local, settings_parts,
                                                                   std::move(refresh_menu))};
  return app::remote::spawn_remote_tasks(runtime.executor(), std::move(task_parts), std::move(auth));
}

// The keyboard layer feeding the session, with the two shortcuts of the
// stored settings (or their fallbacks).
std::shared_ptr<keyboard::Shortcuts> make_shortcuts(const session::SessionHandle& session,
                                                    keyboard::TapStatusCallback on_status,
                                                    const settings::Settings& settings,
                                                    keyboard::ShortcutSource source) {
  // The keyboard state sends its keys to the session, which therefore has to exist before the
  // shortcuts do.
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
  // The tap takes only the keyboard state, together with the record of posted keys. The portal
  // takes the whole `Shortcuts` object and reports its status through the callback given here; for
  // the tap, the callback was already handed to the keyboard state in `make_shortcuts`.
  switch (shortcuts->source()) {
    case keyboard::ShortcutSource::x11_tap:
      return keyboard::x11::spawn_keyboard_tap(shortcuts->keyboard_ptr(), posted_keys);
    case keyboard::ShortcutSource::portal:
      return keyboard::portal::spawn_portal_shortcuts(shortcuts, std::move(on_status));
    case keyboard::ShortcutSource::launch_commands: break;
  }
  // A jthread without a thread: it is not joinable, which `ProgramLifetime::end` checks before it
  // joins.
  return {};
}

// The links of the remote configuration in force.
commands::web::RemoteLinks remote_links(std::shared_ptr<const remote::RemoteState> state) {
  return [state = std::move(state)](std::string_view key) -> std::optional<std::string> {
    // The snapshot is taken at each lookup, so a link changed by a later configuration is found
    // without making this function again. A key the configuration does not have gives none, and
    // the fallback is left to the caller.
    const remote::RemoteConfig config = remote::remote_config_snapshot(*state);
    auto link = config.links.find(std::string(key));
    if (link == config.links.end()) return std::nullopt;
    return link->second;
  };
}


// The local store, a copy of its settings for the shortcuts, the dictation
// log behind the usage figures (read before the first count), the sync's wake
// and status, and the analytics flush's wake.
struct Store {
  std::shared_ptr<state::Local> local;
  // Taken once when the store is opened; a setting changed later is in `local->settings` and not
  // here.
  settings::Settings settings;
  std::shared_ptr<usage::UsageLog> usage;
  // Shared by the kept dictations, the sync tasks and the sync commands.
  std::shared_ptr<sync::SyncState> sync;
  // One object on both sides: the dictation's keep parts hold it, and the analytics flush loop
  // waits on it.
  std::shared_ptr<runtime::Notify> telemetry_wake;
};

// Opens the database and reads what the first steps need from it. The usage log is loaded with
// `block_on`, so this call returns only once the figures are there, and no dictation can be
// counted before them. Either failure comes back as text that names the database file.
std::expected<Store, std::string> open_store(runtime::Runtime& runtime, const std::filesystem::path& data_dir,
                                             const std::shared_ptr<const runtime::Clock>& clock) {
  auto local = state::init_state_db(runtime, data_dir, clock);
  if (!local) return std::unexpected(store_error(local.error(), data_dir));
  const settings::Settings settings = (*local)->settings.get();
  auto usage = runtime::block_on(runtime, usage::load_usage((*local)->db, clock->now_ms()));
  if (!usage) return std::unexpected(store_error(usage.error(), data_dir));
  return Store{.local = *local,
               .settings = settings,
               .usage = *usage,
               .sync = std::make_shared<sync::SyncState>(),
               .telemetry_wake = std::make_shared<runtime::Notify>()};
}

// The states the dictation, the tasks and the pages' commands share.
struct SharedStates {
  // The remote cache, read before the menu and the windows use its strings.
  std::shared_ptr<remote::RemoteState> remote;
  // Made over the remote state, whose overrides it reads; used by the dictation and the speech
  // commands.
  std::shared_ptr<speech::direct::SpeechState> speech;
  // Tells the dictation, the AI commands and the updater's busy check about the same panel.
  std::shared_ptr<ai::PanelState> panel;
  // Kept up to date by a background task; the dictation and the usage command read it.
  std::shared_ptr<speech::hybrid::CloudSpeechState> cloud_speech;
};

// Loading the remote state also installs the cached UI strings, so this has to run before the tray
// menu is built. The speech state gets its own copy of the pointer before the original is moved
// into the result.
SharedStates make_shared_states(const std::filesystem::path& data_dir) {
  auto remote_state = app::remote::load_remote_state(data_dir);
  auto speech_state = make_speech_state(remote_state);
  return {.remote = std::move(remote_state),
          .speech = std::move(speech_state),
          .panel = std::make_shared<ai::PanelState>(),
          .cloud_speech = std::make_shared<speech::hybrid::CloudSpeechState>()};
}

// The account and the client it signs in through. `remote_auth` is moved out when the background
// tasks start, so nothing may read it after that, while the two pointers stay valid throughout.
struct Account {
  // The service's API client, shared by everything that calls the service.
  std::shared_ptr<api::ApiClient> api;
  std::shared_ptr<auth::AuthManager> manager;
  // Made before the refresh loop starts, so that a session its first
  // refresh restores still reaches the remote task.
  runtime::WatchReceiver<auth::AuthSnapshot> remote_auth;
};

// Another account's sign-in clears the previous one's local data first, so
// the hook is bound before anything can sign in.
Account make_account(runtime::Runtime& runtime, const SetupParts& parts, const Store& store,
                     const std::shared_ptr<events::Emitter>& events,
                     const std::shared_ptr<const runtime::Clock>& clock) {
  // The key-value file supplies the installation's id for the API client and is then shared with
  // the auth manager.
  auto kv = kv::KvStore::open(parts.data_dir / "kv.json");
  auto api = app::account::make_api_client(kv::installation_id(*kv));
  auto manager = app::account::make_auth_manager(runtime, api, kv, clock);
  manager->set_account_switch_hook(app::account::on_account_switch(store.local->db, events));
  // Subscribed here and handed on later: the receiver is kept in the `Account` until the remote
  // task exists to take it.
  auto remote_auth = manager->subscribe();
  // The lifetime keeps its own pointer, so that the exit can wait for a token refresh after
  // `setup` has returned.
  parts.lifetime->account = manager;
  return {.api = std::move(api), .manager = std::move(manager), .remote_auth = std::move(remote_auth)};
}

// What the steps after the account take.
struct Foundation {
  // The first four members are references to local variables of `setup`, so a `Foundation` must
  // not outlive that call. Anything that runs later, such as a task or a handler, has to copy the
  // shared pointers out of it and not capture the struct.
  const Store& store;
  const SharedStates& states;
  const Account& account;
  // The menu-bar icon, which the dictation animates and the updates name.
  const app::tray_menu::TrayMenu& tray;
  std::shared_ptr<events::Emitter> events;
  std::shared_ptr<const runtime::Clock> clock;
};

// What the dictation leaves for the later steps. Most members are shared pointers, so a closure
// that copies one goes on working after `setup` has returned and this struct is gone.
struct Dictation {
  // The tap and the injector share one record of the keys we post: the tap
  // lets them through as ours.
  std::shared_ptr<x11::PostedKeys> posted_keys;
  app::dictation::InjectorChoice injection;
  // Used a second time by the AI panel, so what the panel keeps goes to the same store, usage log
  // and wakes as a dictation.
  app::dictation::KeepParts keep;
  // One record of work still being finished, which the quit gate and the updater's busy check both
  // get, and to which the AI panel is connected too.
  std::shared_ptr<app::dictation::FinishingWork> work;
  // The shortcuts that feed the session, made after it.
  std::shared_ptr<app::dictation::ShortcutsSlot> shortcuts;
  // Shared with the AI panel's parts, so both sides work on one record of the focus.
  std::shared_ptr<x11::FocusReturn> focus;
  session::SessionHandle session;
  // Passed to the settings commands and to the remote task, so a setting reaches the session in
  // the same way from either.
  commands::ConfigureSession configure_session;
};

// Makes the session and everything it needs, but not the shortcuts that feed it. The two depend on
// each other: the wiring wants the shortcuts, and the shortcuts need the finished session. The
// empty slot made here resolves that, and `spawn_keyboard_threads` fills it later.
Dictation make_dictation(desktop::App& app, const SetupParts& parts, const Foundation& made) {
  auto& runtime = *parts.runtime;
  auto posted_keys = std::make_shared<x11::PostedKeys>();
  // The injector gets the same `posted_keys` that is later given to the tap; with two separate
  // records the tap could not tell the program's own keys from the user's.
  app::dictation::InjectorChoice injection = app::dictation::make_injector(parts.display, posted_keys,
                                                                           parts.data_dir, app.weak_from_this());
  // Kept for the exit, which closes the injector and waits for an injection under way.
  parts.lifetime->injector = injection.injector;

  app::dictation::KeepParts keep{.local = made.store.local,
                                 .usage = made.store.usage,
                                 .auth = auth_snapshot_of(made.account.manager),
                                 .events = made.events,
                                 .sync = made.store.sync,
                                 .telemetry_wake = made.store.telemetry_wake,
                                 .executor = runtime.executor()};
  auto work = std::make_shared<app::dictation::FinishingWork>();
  // Empty until `spawn_keyboard_threads` sets it, so code that runs before then finds no shortcuts
  // in it.
  auto shortcuts_made = std::make_shared<app::dictation::ShortcutsSlot>();
  auto focus = app::ai_panel::panel_focus_return(parts.display);
  // `keep` and the session are copied where they are passed on, because both are also moved into
  // the returned struct below.
  auto session = app::dictation::build_dictation_wiring(app, {.auth = made.account.manager,
                                                              .runtime = &runtime,
                                                              .local = made.store.local,
                                                              .injector = injection.injector,
                                                              .clock = made.clock,
                                                              .events = made.events,
                                                              .speech = made.states.speech,
                                                              .api = made.account.api,
                                                              .cloud_state = made.states.cloud_speech,
                                                              .keep = keep,
                                                              .work = work,
                                                              .indicator = made.tray.indicator,
                                                              .panel = made.states.panel,
                                                              .focus = focus,
                                                              .shortcuts = shortcuts_made});
  auto configure_session = configure_session_port(session);
  return {.posted_keys = std::move(posted_keys),
          .injection = std::move(injection),
          .keep = std::move(keep),
          .work = std::move(work),
          .shortcuts = std::move(shortcuts_made),
          .focus = std::move(focus),
          .session = std::move(session),
          .configure_session = std::move(configure_session)};
}

// Every quit (the menu, a launch with --quit, SIGTERM, SIGINT) lets a
// dictation under way end first, within its bound.
void install_quit(desktop::App& app, runtime::Runtime& runtime, const Dictation& dictation) {
  // The app holds the gate through its quit handler, and the gate holds the exit function. That
  // function therefore refers to the app weakly; a strong pointer would close a cycle and neither
  // would be released.
  auto gate = std::make_shared<app::dictation::QuitGate>(
      app::dictation::QuitParts{.session = dictation.session,
                                .work = dictation.work,
                                .executor = runtime.executor(),
                                .exit = [weak = app.weak_from_this()] {
                                  if (auto app = weak.lock()) app->exit(0);
                                }});
  app.set_quit_handler([gate](desktop::App&) { gate->quit(); });
}

// The updater gets two ways into the running program: a check whether a dictation or the panel is
// busy, and a function that restarts into the update. Both hold the app weakly, so the manager
// does not prolong its life.
std::shared_ptr<updater::UpdateManager> make_updates(desktop::App& app, const SetupParts& parts,
                                                     const Dictation& dictation,
                                                     const std::shared_ptr<ai::PanelState>& panel,
                                                     std::shared_ptr<const runtime::Clock> clock) {
  return app::updates::make_update_manager(
      *parts.runtime, {.api_base = api::api_config().api_base,
                       .pubkey = std::string(config::updater_public_key()),
                       .data_dir = parts.data_dir,
                       .own_executable = own_executable(),
                       .clock = std::move(clock),
                       .restart =
                           [weak = app.weak_from_this(), lifetime = parts.lifetime] {
                             // Set before the exit is asked for, because `run` reads the flag once
                             // the main loop has ended. It then ends the lifetime, shuts the
                             // runtime down and only then starts the new program, so a restart
                             // goes through the same closing steps as a plain quit.
                             lifetime->restart_into_update = true;
                             if (auto app = weak.lock()) app->exit(0);
                           },
                       .dictation_busy = app::dictation::dictation_busy(app.weak_from_this(), dictation.session,
                                                                        dictation.work, panel)});
}

// Every task that follows a part, started once the parts it takes are made.
// Returns the remote task's signals, which the settings and the AI panel
// send their preferences to.
remote::RemoteSignals spawn_background_tasks(desktop::App& app, runtime::Runtime& runtime, const Foundation& made,
                                             runtime::WatchReceiver<auth::AuthSnapshot> remote_auth,
                                             const commands::ConfigureSession& configure_session,
                                             const std::shared_ptr<updater::UpdateManager>& updates) {
  // The order here follows the data: the remote task comes before the analytics flush, because the
  // flush passes server revisions on through the task's signals.
  const auto& manager = made.account.manager;
  const auto& api = made.account.api;
  app::account::spawn_account_tasks(app, runtime.executor(), manager);
  // `configure_session` and the emitter go in together, so settings that arrive from the service
  // reach the session and the pages as a user's own change would.
  remote::RemoteSignals remote_signals = spawn_remote_configuration(
      runtime, made.states.remote, *api, manager, made.store.local, {configure_session, made.events},
      // New strings reach the menu texts, with an offered update kept.
      [menu = made.tray.items, updates] { app::updates::refresh_menu_with_update_status(*menu, *updates); },
      std::move(remote_auth));
  // This has a subscription of its own, apart from the one the remote task took earlier. The event
  // carries null: it only says that the figures changed, and a page has to ask for them.
  speech::hybrid::spawn_cloud_state_refresh(runtime.executor(), manager->subscribe(), made.states.cloud_speech,
                                            [events = made.events] {
                                              events->emit(config::events::usage_changed, nullptr);
                                            });
  // `wake` is the object the dictation's keep parts were given; a new one here would leave the
  // loop deaf to finished dictations.
  telemetry::spawn_telemetry_flush_loop(runtime.executor(),
                                        {.db = made.store.local->db,
                                         .wake = made.store.telemetry_wake,
                                         .api = api,
                                         .auth = manager,
                                         .on_revs = app::remote::forward_server_revs(remote_signals)});
  // The same `SyncState` goes to the sync commands, so a page sees the status of these tasks.
  app::sync::spawn_sync_tasks(runtime.executor(), made.store.local, made.store.sync, api, manager, made.events);
  app::updates::spawn_update_tasks(app, runtime.executor(), updates, made.tray.items);
  return remote_signals;
}

// The shortcuts, set in their slot as soon as they are made, and the threads
// that watch the keys.
std::shared_ptr<keyboard::Shortcuts> spawn_keyboard_threads(const SetupParts& parts, const Store& store,
                                                            const Dictation& dictation,
                                                            const std::shared_ptr<events::Emitter>& events) {
  // The status callback takes the slot and not the shortcuts, since it is needed to make them.
  auto tap_status = app::dictation::on_tap_status(dictation.shortcuts, events);
  // The source depends on the display session and is stored in the shortcuts;
  // `spawn_shortcut_source` reads it back from there, so the accelerators and the watching thread
  // cannot disagree about it.
  auto shortcuts = make_shortcuts(dictation.session, tap_status, store.settings,
                                  display_session::shortcut_source(parts.display));
  // Filled before either thread starts, so a status the threads report finds the shortcuts in
  // place.
  dictation.shortcuts->set(shortcuts);
  // Both threads are put in the lifetime, whose `end` stops and joins them; a local jthread would
  // be stopped and joined at the end of this function.
  parts.lifetime->shortcut_timer = keyboard::spawn_shortcut_timer(shortcuts->keyboard_ptr());
  parts.lifetime->keyboard_tap = spawn_shortcut_source(shortcuts, tap_status, dictation.posted_keys);
  return shortcuts;
}

// What links and later launches reach: the sign-in, the launch commands.
void receive_links_and_launches(desktop::App& app, const SetupParts& parts, const Account& account,
                                const Dictation& dictation, const std::shared_ptr<state::Local>& local) {
  // The links' handler is set before the launches are taken, because a launch held since start-up
  // may carry links of its own.
  if (parts.deep_links) {
    app::account::handle_sign_in_links(app, *parts.deep_links, account.manager, account.api,
                                       parts.runtime->executor());
  }
  if (parts.launches) {
    // Owned by the closure below, so it lives as long as launches can arrive.
    auto launch_commands = std::make_shared<app::dictation::LaunchCommands>(dictation.session, local);
    receive_later_launches(
        app, *parts.launches,
        {.run_command = [launch_commands](app::dictation::LaunchCommand command) { launch_commands->run(command); },
         .deep_links = parts.deep_links});
  }
}

// Gathers what finishing a panel run needs: the dictation's injector, focus record, keep parts and
// work record, so both kinds of result take the same path into the user's window and the store.
// `blocking` is a plain pointer into the runtime, which therefore has to outlive these parts. The
// overlay is a UI port of the panel's own; it shares the app, the emitter and the indicator, and
// has no error counter, escape handling, panel or focus record.
std::shared_ptr<const app::ai_panel::PanelParts> make_panel_parts(desktop::App& app, runtime::Runtime& runtime,
                                                                  const Foundation& made,
                                                                  const Dictation& dictation,
                                                                  remote::SendPreferences send_preferences) {
  return std::make_shared<const app::ai_panel::PanelParts>(
      app::ai_panel::PanelParts{.state = made.states.panel,
                                .injector = dictation.injection.injector,
                                .focus = dictation.focus,
                                .blocking = &runtime.blocking(),
                                .work = dictation.work,
                                .overlay = std::make_shared<app::dictation::AppUiPort>(
                                    app::dictation::AppUiPort::Parts{.app = app.weak_from_this(),
                                                                     .events = made.events,
                                                                     .error_counter = {},
                                                                     .escape_cancel = {},
                                                                     .indicator = made.tray.indicator,
                                                                     .panel = nullptr,
                                                                     .focus = nullptr}),
                                .keep = dictation.keep,
                                .send_preferences = std::move(send_preferences)});
}

// Hands each group of page commands only the parts it uses. Nearly everything is a shared pointer
// to an object made earlier, so a command and a background task act on the same state: a sync
// started from a page, for instance, uses the `SyncState` of the sync tasks. Arguments taken by
// value are moved into the one group that needs them.
CommandParts command_parts(const SetupParts& parts, const Foundation& made, const Dictation& dictation,
                           std::shared_ptr<keyboard::Shortcuts> shortcuts, remote::SendPreferences send_preferences,
                           app::ai_panel::PanelFinish panel_finish,
                           std::shared_ptr<updater::UpdateManager> updates) {
  const auto& local = made.store.local;
  const auto& api = made.account.api;
  const auto& manager = made.account.manager;
  return CommandParts{.system = system_parts(parts.autostart, dictation.injection),
                      .settings = {.local = local,
                                   .configure_session = dictation.configure_session,
                                   .send_preferences = std::move(send_preferences)},
                      .history = {.local = local},
                      .usage = {.usage = made.store.usage, .local = local, .cloud = made.states.cloud_speech},
                      .shortcuts = {.shortcuts = std::move(shortcuts), .local = local},
                      .auth = {.api = api, .auth = manager},
                      .web = {.api = api, .auth = manager, .links = remote_links(made.states.remote)},
                      .remote = {.state = made.states.remote},
                      .sync = {.local = local, .sync = made.store.sync, .api = api, .auth = manager},
                      .speech = {.state = made.states.speech,
                                 .auth = manager,
                                 .local = local,
                                 .mic = speech::mic::pulse::default_mic(),
                                 .clock = made.clock,
                                 .events = made.events},
                      .ai = {.panel = made.states.panel,
                             .local = local,
                             .api = api,
                             .auth = manager,
                             .events = made.events,
                             .clock = made.clock,
                             .finish = std::move(panel_finish)},
                      .updates = {.manager = std::move(updates)}};
}

// The command router and the windows' behaviour, installed on the App just
// before the windows are made.
std::expected<void, std::string> install_commands_and_windows(desktop::App& app, const runtime::Executor& executor,
                                                              const CommandParts& commands,
                                                              std::shared_ptr<auth::AuthManager> manager,
                                                              const app::ai_panel::PanelFinish& panel_finish) {
  // Building the router can fail; the set-up then ends before any window exists.
  auto made_router = make_command_router(commands);
  if (!made_router) return std::unexpected(made_router.error());
  // Const and shared: the handler keeps it alive after this function returns, and no call can
  // change the table of commands.
  auto router = std::make_shared<const desktop::CommandRouter>(std::move(*made_router));
  app.set_invoke_handler([router](desktop::App& app, desktop::Invocation invocation) {
    return router->dispatch(app, std::move(invocation));
  });
  // One object for all windows, so what it remembers from one event is there for the next,
  // whichever window that comes from. It gets the clock, the account refresh for a window that
  // gains the focus and the panel's close request as functions.
  auto windows = std::make_shared<app::windows::WindowBehaviour>(
      app::windows::wall_clock_ms,
      [executor, manager = std::move(manager)](desktop::App&) {
        app::account::refresh_account_on_focus(executor, manager);
      },
      app::ai_panel::close_panel_request(panel_finish));
  app.set_window_event_handler([windows](desktop::App& app, std::string_view label, desktop::WindowEvent& event) {
    windows->on_event(app, label, event);
  });
  return {};
}

}  // namespace

// Called on the main loop's exit event, ahead of `end`. The pointer is null when the set-up failed
// before the tray was built.
void ProgramLifetime::end_tray_menu() {
  if (tray_menu) tray_menu->end();
}

// Runs after the main loop and before the runtime is shut down, so a token refresh under way can
// still finish and store its result. The key threads are joined before the injector is closed, so
// by then no key they watch can start anything new. The pointers are tested because a set-up that
// failed early leaves them empty.
void ProgramLifetime::end() {
  if (account && !account->finish_rotations(token_store_limit)) {
    logger.warn("a token refresh was still under way at exit; the next start may need a new sign-in");
  }
  // The tap is stopped and joined before the timer is asked to stop. An entry that never got a
  // thread passes through: its stop request does nothing and it is not joinable.
  for (auto* thread : {&keyboard_tap, &shortcut_timer}) {
    thread->request_stop();
    if (thread->joinable()) thread->join();
  }
  // A false result means that the limit passed first. It is only logged, and the exit goes on.
  if (injector && !injector->close(injection_restore_limit)) {
    logger.warn("an injection was still running at exit; the clipboard may not be restored");
  }
}

// Runs once, before the windows exist. On an error the function returns at once, and whatever was
// already put in the lifetime is still ended by `run`, which calls `end` whether or not the set-up
// succeeded.
std::expected<MadeParts, std::string> setup(desktop::App& app, const SetupParts& parts) {
  auto& runtime = *parts.runtime;
  std::shared_ptr<const runtime::Clock> clock = std::make_shared<const runtime::SystemClock>();
  auto events = app_emitter(app);

  auto store = open_store(runtime, parts.data_dir, clock);
  if (!store) return std::unexpected(store.error());
  // Comes before the tray menu, whose texts come from the strings loaded here.
  const SharedStates states = make_shared_states(parts.data_dir);
  auto tray = app::tray_menu::build_tray_menu(app);
  if (!tray) return std::unexpected(tray.error());
  // Recorded at once, so the menu is ended at exit even when a later step fails.
  parts.lifetime->tray_menu = tray->items;
  // Not const, unlike its neighbours, because `remote_auth` is moved out of it below.
  Account account = make_account(runtime, parts, *store, events, clock);
  const Foundation made{*store, states, account, *tray, events, clock};

  const Dictation dictation = make_dictation(app, parts, made);
  install_quit(app, runtime, dictation);
  // Made before the background tasks: the remote configuration's menu
  // refresh reads its status.
  auto updates = make_updates(app, parts, dictation, states.panel, clock);
  // Takes the receiver that was subscribed in `make_account`; a state that changed in between is
  // not lost to the remote task. `made` still refers to the account, but from here on only its
  // pointers may be used.
  const remote::RemoteSignals remote_signals = spawn_background_tasks(
      app, runtime, made, std::move(account.remote_auth), dictation.configure_session, updates);
  // Started after the session, the quit handler and the tasks, so the first key press meets a
  // program that can handle it.
  auto shortcuts = spawn_keyboard_threads(parts, *store, dictation, events);
  receive_links_and_launches(app, parts, account, dictation, store->local);

  // The AI panel's parts and its one finish, the pages' commands and the
  // windows' behaviour, then the windows that call them.
  const remote::SendPreferences send_preferences = app::remote::forward_preferences(remote_signals);
  auto panel = make_panel_parts(app, runtime, made, dictation, send_preferences);
  // One finish, copied into both the AI commands and the window behaviour, so closing the panel by
  // either way ends in the same code.
  const app::ai_panel::PanelFinish panel_finish = app::ai_panel::make_panel_finish(app.weak_from_this(), *panel);
  CommandParts commands = command_parts(parts, made, dictation, shortcuts, send_preferences, panel_finish, updates);
  if (auto installed = install_commands_and_windows(app, runtime.executor(), commands, account.manager,
                                                    panel_finish);
      !installed) {
    return std::unexpected(installed.error());
  }
  // Last of all, because a page may call a command as soon as it loads, and the router and the
  // event handler have to be installed by then.
  if (auto created = create_windows(app, parts.autostarted); !created) return std::unexpected(created.error());
  return MadeParts{.commands = std::move(commands), .panel = panel};
}

}  // namespace tv
