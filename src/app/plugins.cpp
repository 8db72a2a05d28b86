#include "app/plugins.hpp"

#include "config/app_context.hpp"
#include "desktop/autostart.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/gtk/desktop_services.hpp"
#include "app/dictation/injector_choice.hpp"

#include "log/log.hpp"
#include "app/dictation/launch_commands.hpp"
#include "updater/package_install.hpp"
#include "ui_text/ui_text.hpp"
#include "util/files.hpp"
#include "config/window_icon.hpp"

#include <algorithm>
#include <filesystem>

namespace tv {

namespace fs = std::filesystem;

namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr std::string_view autostart_arg = "--autostart";

// What a login or a deep link starts: an installed update's `current`, or
// this program when it does not run from the installed versions.
fs::path launched_executable() { return updater::launch_executable(util::app_data_dir(), own_executable()); }

std::string current_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

desktop::Plugin single_instance_plugin(std::shared_ptr<desktop::LaunchRelay> launches) {
  return {"single-instance", [launches](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            std::weak_ptr<desktop::App> weak = app.weak_from_this();
            auto commands = std::make_shared<app::dictation::LaunchCommands>();
            launches->set_receiver([weak, commands](desktop::SecondLaunch launch) {
              auto app = weak.lock();
              if (!app) return;
              // Always queued, also on the main thread: a launch held since
              // start-up waits for set-up's windows and deep-link handler.
              app->backend().post([app, commands, launch = std::move(launch)] {
                if (asks_to_quit(launch.args)) {
                  app->exit(0);
                  return;
                }
                // A shortcut bound in the desktop's settings: no window shows.
                if (auto command = app::dictation::launch_command_in(launch.args)) {
                  commands->run(*app, *command);
                  return;
                }
                if (auto links = app->plugins().try_state<desktop::DeepLinks>()) {
                  links->deliver(links->urls_in(launch.args));
                }
                // A second launch only brings the main window forward.
                app->show_main_window();
              });
            });
            return desktop::PluginStart{};
          }};
}

desktop::Plugin autostart_plugin() {
  return {"autostart", [](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            auto autostart = std::make_shared<desktop::Autostart>(
                desktop::Autostart::default_entry(config::identity().identifier), launched_executable(),
                std::vector<std::string>{std::string(autostart_arg)}, std::string(config::identity().product_name));
            // After a self-update the entry still names the program it replaced.
            if (auto refreshed = autostart->refresh(); !refreshed)
              logger.warn("start-at-login entry not refreshed", log::err(refreshed.error()));
            app.plugins().manage(std::move(autostart));
            return desktop::PluginStart{};
          }};
}

desktop::Plugin deep_link_plugin(std::vector<std::string> args) {
  return {"deep-link", [args](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            auto links = std::make_shared<desktop::DeepLinks>(std::string(config::deep_link_scheme));
            // The first launch's own URLs wait for the handler.
            links->deliver(links->urls_in(args));
            app.plugins().manage(links);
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


desktop::Plugin updater_plugin() {
  return {"updater", [](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            auto settings = config::plugin_settings("updater");
            app.plugins().manage(std::make_shared<UpdaterSettings>(
                UpdaterSettings{settings ? settings->value("pubkey", std::string()) : std::string()}));
            return desktop::PluginStart{};
          }};
}

}  // namespace

bool asks_to_quit(const std::vector<std::string>& args) {
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), quit_arg) != args.end();
}

fs::path own_executable() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("taviren-voice") : exe;
}

std::string updater_pubkey(desktop::App& app) {
  auto settings = app.plugins().try_state<UpdaterSettings>();
  return settings ? settings->pubkey : std::string();
}

InstanceClaim claim_instance(const std::vector<std::string>& args) {
  InstanceClaim claim;
  auto claimed = desktop::claim_single_instance(
      desktop::instance_socket_path(config::identity().identifier), {args, current_dir()},
      [launches = claim.launches](desktop::SecondLaunch launch) { launches->push(std::move(launch)); });
  if (!claimed) {
    if (claimed.error() == desktop::SingleInstanceError::handover_failed) {
      logger.error("single instance hand-over failed", log::err(desktop::error_text(claimed.error())));
      claim.exit_status = 1;
    } else {
      logger.warn("single instance not claimed, starting anyway", log::err(desktop::error_text(claimed.error())));
    }
  } else if (std::holds_alternative<desktop::HandedOver>(*claimed)) {
    claim.exit_status = 0;
  } else {
    claim.listener = std::move(std::get<std::unique_ptr<desktop::InstanceListener>>(*claimed));
  }
  return claim;
}

std::vector<desktop::Plugin> program_plugins(const std::vector<std::string>& args,
                                             std::shared_ptr<desktop::LaunchRelay> launches) {
  return {single_instance_plugin(std::move(launches)), autostart_plugin(), deep_link_plugin(args),
          // Pages' link clicks go through the injected script's own message.
          desktop::Plugin{"opener",
                          [](desktop::App&) -> std::expected<desktop::PluginStart, std::string> {
                            return desktop::PluginStart{};
                          }},
          updater_plugin()};
}

std::shared_ptr<commands::system::SystemPorts> system_ports(desktop::App& app) {
  auto ports = std::make_shared<commands::system::SystemPorts>();
  ports->set_clipboard_text = desktop::gtk::set_clipboard_text;
  ports->accessibility_trusted = desktop::gtk::accessibility_trusted;
  ports->request_accessibility = [] {};
  ports->typing_pastes = [weak = app.weak_from_this()] {
    auto app = weak.lock();
    auto choice = app ? app->try_state<app::dictation::InjectorChoice>() : nullptr;
    return choice && choice->typing_pastes;
  };
  ports->open_settings_pane = commands::system::open_settings_pane;
  ports->autostart = app.plugins().try_state<desktop::Autostart>();
  return ports;
}

std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted) {
  for (const auto& definition : config::window_definitions()) {
    bool visible = definition.visible && !(autostarted && definition.label == "main");
    if (auto created = app.create_window(definition, visible); !created) return created;
  }
  return {};
}

}  // namespace tv
