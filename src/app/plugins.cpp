/*
 * Handles how the program is launched and what it does with launches after the first. Claiming the
 * instance comes first and decides whether this process goes on at all; launches that arrive
 * afterwards go into the claim's relay, and the receiver set later turns each into a quit, a
 * shortcut command, or a deep link with the main window. The rest builds what set-up needs: the
 * login entry, the link handler, the plugins, the system ports and the windows. Login and link
 * entries share one choice of executable, so both follow an installed update.
 */
#include "app/plugins.hpp"

#include "config/app_context.hpp"
#include "desktop/gtk/desktop_services.hpp"
#include "log/log.hpp"
#include "updater/package_install.hpp"
#include "ui_text/ui_text.hpp"
#include "util/files.hpp"
#include "config/window_icon.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tv {

namespace fs = std::filesystem;

namespace {

const log::Target logger{"taviren_voice_lib"};

// What a login or a deep link starts: an installed update's `current`, or
// this program when it does not run from the installed versions.
fs::path launched_executable() { return updater::launch_executable(util::app_data_dir(), own_executable()); }

// Empty when the directory cannot be read, for instance because it was deleted; the error code
// form keeps that from throwing.
std::string current_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// A failed refresh is logged and the plugin still reports a start, so a stale login entry does not
// stop the program.
desktop::Plugin autostart_plugin(std::shared_ptr<desktop::Autostart> autostart) {
  return {"autostart", [autostart](desktop::App&) -> std::expected<desktop::PluginStart, std::string> {
            // After a self-update the entry still names the program it replaced.
            if (auto refreshed = autostart->refresh(); !refreshed)
              logger.warn("start-at-login entry not refreshed", log::err(refreshed.error()));
            return desktop::PluginStart{};
          }};
}

// Registers the application entry at each start, so its executable path follows the current
// version; as with autostart, a failure is only a warning.
desktop::Plugin deep_link_plugin() {
  return {"deep-link", [](desktop::App&) -> std::expected<desktop::PluginStart, std::string> {
            if (auto registered = desktop::register_application(
                    {.identifier = std::string(config::identity().identifier),
                     .name = std::string(config::identity().product_name),
                     .exec = launched_executable(),
                     .scheme = std::string(config::deep_link_scheme),
                     .quit_name = ui_text::ui_text("tray.quit"),
                     .quit_arg = std::string(quit_arg),
                     .icon_png = config::window_icon_png});
                !registered) {
              logger.warn("application entry not registered", log::err(registered.error()));
            }
            return desktop::PluginStart{};
          }};
}

}  // namespace

bool asks_to_quit(const std::vector<std::string>& args) {
  // The first argument is the program's path and is skipped; an empty list needs the offset 0,
  // since stepping past its end would be undefined.
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), quit_arg) != args.end();
}

fs::path own_executable() {
  std::error_code ec;
  // On Linux this link names the running binary, whatever the working directory or the first
  // argument say. If it cannot be read, the bare program name is left for a path search.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("taviren-voice") : exe;
}

namespace {

// A launch made only to hand a command to the running program: quit, or a
// shortcut command bound in the desktop's settings.
bool only_hands_over(const std::vector<std::string>& args) {
  return asks_to_quit(args) || app::dictation::launch_command_in(args).has_value();
}

}  // namespace

// The result has three forms. An exit status of 0 means the running program took the launch, 1
// means nothing could be started, and no status means this process goes on, with a listener if the
// claim succeeded.
InstanceClaim claim_instance(const std::vector<std::string>& args) {
  InstanceClaim claim;
  const fs::path socket = desktop::instance_socket_path(config::identity().identifier);
  // The callback shares ownership of the relay, so launches can be pushed before the receiver is
  // set and after this function has returned.
  auto claimed = desktop::claim_single_instance(socket, {args, current_dir()},
                                                [launches = claim.launches](desktop::SecondLaunch launch) {
                                                  launches->push(std::move(launch));
                                                });
  if (claimed) {
    if (std::holds_alternative<desktop::HandedOver>(*claimed)) {
      claim.exit_status = 0;
    } else {
      // The claim takes over the listener, so the caller must keep the claim, or move the listener
      // out of it, for as long as later launches should arrive.
      claim.listener = std::move(std::get<std::unique_ptr<desktop::InstanceListener>>(*claimed));
    }
    return claim;
  }
  // A failed hand-over ends any launch, while other errors end just those that carry a command. So
  // `--toggle` exits with 1 on either kind, but a plain launch whose socket could not be claimed
  // carries on.
  const auto why = desktop::error_text(claimed.error());
  // A launch made only to hand a command over must not become a second
  // program: that one would dictate alongside the first.
  if (claimed.error() == desktop::SingleInstanceError::handover_failed || only_hands_over(args)) {
    logger.error("single instance hand-over failed", log::err(why), log::kv("socket", socket.string()));
    // Also printed, since someone who typed the command sees the terminal and not the log. The
    // temporary strings live until the call ends, which keeps their c_str pointers valid.
    std::fprintf(stderr, "%s: the running program could not be reached (%s: %s); nothing was started\n",
                 std::string(config::identity().product_name).c_str(), socket.c_str(), std::string(why).c_str());
    claim.exit_status = 1;
    return claim;
  }
  // The claim returned here has neither status nor listener: the program runs, but later launches
  // cannot reach it through this claim.
  logger.warn("single instance not claimed, starting anyway", log::err(why), log::kv("socket", socket.string()));
  return claim;
}

std::shared_ptr<desktop::Autostart> make_autostart() {
  return std::make_shared<desktop::Autostart>(desktop::Autostart::default_entry(config::identity().identifier),
                                              launched_executable(),
                                              std::vector<std::string>{std::string(autostart_arg)},
                                              std::string(config::identity().product_name));
}

// Links in the first launch's own arguments are delivered here, through the same two calls that
// later launches use.
std::shared_ptr<desktop::DeepLinks> make_deep_links(const std::vector<std::string>& args) {
  auto links = std::make_shared<desktop::DeepLinks>(std::string(config::deep_link_scheme));
  links->deliver(links->urls_in(args));
  return links;
}

std::vector<desktop::Plugin> program_plugins(std::shared_ptr<desktop::Autostart> autostart) {
  return {autostart_plugin(std::move(autostart)), deep_link_plugin()};
}

void receive_later_launches(desktop::App& app, desktop::LaunchRelay& launches, LaterLaunchParts parts) {
  // The weak pointer keeps the relay from holding the application alive; a launch that arrives
  // after its end is dropped. The parts are copied into each posted task because the receiver may
  // run many times.
  launches.set_receiver([weak = app.weak_from_this(), parts = std::move(parts)](desktop::SecondLaunch launch) {
    auto app = weak.lock();
    if (!app) return;
    // Always queued, also on the main thread: a launch held since start-up
    // waits for set-up's windows.
    app->backend().post([app, parts, launch = std::move(launch)] {
      // Quit is checked first, so a launch with both `--quit` and `--toggle` quits without
      // pressing the shortcut.
      if (asks_to_quit(launch.args)) {
        app->quit();
        return;
      }
      // A shortcut bound in the desktop's settings: no window shows.
      if (auto command = app::dictation::launch_command_in(launch.args)) {
        parts.run_command(*command);
        return;
      }
      // Without a link handler the launch still brings the window forward.
      if (const auto& links = parts.deep_links) links->deliver(links->urls_in(launch.args));
      // A second launch only brings the main window forward.
      app->show_main_window();
    });
  });
}

// The typing answer is copied into its closure, so it stays as chosen at set-up and does not
// depend on the injection choice outliving this call.
commands::system::SystemParts system_parts(std::shared_ptr<desktop::Autostart> autostart,
                                           const app::dictation::InjectorChoice& injection) {
  return {.set_clipboard_text = desktop::gtk::set_clipboard_text,
          .accessibility_trusted = desktop::gtk::accessibility_trusted,
          .request_accessibility = desktop::gtk::request_accessibility,
          .open_settings_pane = commands::system::open_settings_pane,
          .typing_pastes = [typing_pastes = injection.typing_pastes] { return typing_pastes; },
          .autostart = std::move(autostart)};
}

std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted) {
  for (const auto& definition : config::window_definitions()) {
    // A start at login hides the main window alone; other windows keep their defined visibility,
    // and one defined as hidden stays hidden either way.
    bool visible = definition.visible && !(autostarted && definition.label == config::main_window);
    // Stops at the first failure and passes its error on; windows created before it are not taken
    // back here.
    if (auto created = app.create_window(definition, visible); !created) return created;
  }
  return {};
}

}  // namespace tv
