#include "lib/run.hpp"

#include "commands/system/system_commands.hpp"
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/build_settings.hpp"
#include "desktop/autostart.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/gtk/desktop_services.hpp"
#include "desktop/gtk/run_app.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/url_opener.hpp"
#include "lib/dispatch.hpp"
#include "lib/main_window.hpp"
#include "log/glib/glib_bridge.hpp"
#include "log/log.hpp"

#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tv {

namespace fs = std::filesystem;

namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr std::string_view autostart_arg = "--autostart";

// The application's per-user data directory, created 0700; the temporary
// directory when there is none.
fs::path data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home && *home) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return fs::temp_directory_path();
  }
  auto dir = base / config::identity().identifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fs::temp_directory_path();
  ::chmod(dir.c_str(), 0700);
  return dir;
}

fs::path own_executable() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("taviren-voice") : exe;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The application context, checked once: every window's page is embedded.
struct ContextCheck {
  bool panicked = false;
  std::string what;
};

void* create_context(void* out) {
  auto* check = static_cast<ContextCheck*>(out);
  try {
    for (const auto& window : config::window_definitions()) {
      if (!config::asset_bytes("/" + std::string(window.url))) {
        throw std::runtime_error("the page " + std::string(window.url) + " is not embedded");
      }
    }
    (void)config::asset_keys();
  } catch (const std::exception& e) {
    check->panicked = true;
    check->what = e.what();
  }
  return nullptr;
}

// Creates the context on a thread of its own with an 8 MiB stack; ends the
// process with 101 when that thread cannot start or the creation fails.
void create_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_size);
  ContextCheck check;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, create_context, &check);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (check.panicked) {
    std::fprintf(stderr, "the generated application context panicked during its creation: %s\n",
                 check.what.c_str());
    std::exit(101);
  }
}

desktop::Plugin single_instance_plugin(std::vector<std::string> args) {
  return {"single-instance", [args](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            std::weak_ptr<desktop::App> weak = app.weak_from_this();
            auto claimed = desktop::claim_single_instance(
                desktop::instance_socket_path(config::identity().identifier), {args, current_dir()},
                [weak](desktop::SecondLaunch launch) {
                  auto app = weak.lock();
                  if (!app) return;
                  app->post_to_main([app, launch = std::move(launch)] {
                    if (auto links = app->plugins().try_state<desktop::DeepLinks>()) {
                      links->deliver(links->urls_in(launch.args));
                    }
                    // A second launch only brings the main window forward.
                    app->show_main_window();
                  });
                });
            if (!claimed) {
              spdlog::warn("single instance not claimed, starting anyway: {}", desktop::error_text(claimed.error()));
              return desktop::PluginStart{};
            }
            if (std::holds_alternative<desktop::HandedOver>(*claimed)) return desktop::PluginStart{true, 0};
            app.plugins().manage(std::shared_ptr<desktop::InstanceListener>(
                std::move(std::get<std::unique_ptr<desktop::InstanceListener>>(*claimed))));
            return desktop::PluginStart{};
          }};
}

desktop::Plugin autostart_plugin() {
  return {"autostart", [](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            app.plugins().manage(std::make_shared<desktop::Autostart>(
                desktop::Autostart::default_entry(config::identity().identifier), own_executable(),
                std::vector<std::string>{std::string(autostart_arg)}, std::string(config::identity().product_name)));
            return desktop::PluginStart{};
          }};
}

desktop::Plugin deep_link_plugin(std::vector<std::string> args) {
  return {"deep-link", [args](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            auto links = std::make_shared<desktop::DeepLinks>(std::string(config::deep_link_scheme));
            // The first launch's own URLs wait for the handler.
            links->deliver(links->urls_in(args));
            app.plugins().manage(links);
            if (auto registered = desktop::register_scheme(config::identity().identifier,
                                                           config::identity().product_name, own_executable(),
                                                           config::deep_link_scheme);
                !registered) {
              spdlog::warn("deep-link scheme not registered: {}", registered.error());
            }
            return desktop::PluginStart{};
          }};
}

struct UpdaterSettings {
  std::string pubkey;
};

desktop::Plugin updater_plugin() {
  return {"updater", [](desktop::App& app) -> std::expected<desktop::PluginStart, std::string> {
            auto settings = config::plugin_settings("updater");
            app.plugins().manage(std::make_shared<UpdaterSettings>(
                UpdaterSettings{settings ? settings->value("pubkey", std::string()) : std::string()}));
            return desktop::PluginStart{};
          }};
}

std::shared_ptr<commands::system::SystemPorts> system_ports(desktop::App& app) {
  auto ports = std::make_shared<commands::system::SystemPorts>();
  ports->set_clipboard_text = desktop::gtk::set_clipboard_text;
  ports->accessibility_trusted = desktop::gtk::accessibility_trusted;
  ports->request_accessibility = [] {};
  ports->open_settings_pane = commands::system::open_settings_pane;
  ports->autostart = app.plugins().try_state<desktop::Autostart>();
  return ports;
}

// Creates the three windows from their definitions; "main" starts hidden when
// the program was started at login.
std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted) {
  for (const auto& definition : config::window_definitions()) {
    bool visible = definition.visible && !(autostarted && definition.label == "main");
    if (auto created = app.create_window(definition, visible); !created) return created;
  }
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  log::install(log::settings_from_environment());
  log::glib::route_glib_log();
  logger.info(fmt::format("{} {}", config::product_name, config::version));

  std::vector<std::string> args(argv, argv + argc);
  bool autostarted = std::find(args.begin() + (argc > 0 ? 1 : 0), args.end(), autostart_arg) != args.end();

  boost::asio::thread_pool tasks(2);
  auto main_window = std::make_shared<MainWindowBehaviour>(wall_clock_ms, [](desktop::App&) {});
  auto router = std::make_shared<desktop::CommandRouter>();

  desktop::Builder builder;
  builder.plugin(single_instance_plugin(args))
      .plugin(autostart_plugin())
      .plugin(deep_link_plugin(args))
      .plugin({"opener", [](desktop::App&) -> std::expected<desktop::PluginStart, std::string> {
                 return desktop::PluginStart{};
               }})
      .plugin(updater_plugin())
      .on_setup([router, autostarted](desktop::App& app) -> std::expected<void, std::string> {
        *router = make_command_router(system_ports(app));
        return create_windows(app, autostarted);
      })
      .on_window_event([main_window](desktop::App& app, std::string_view label, desktop::WindowEvent& event) {
        main_window->on_event(app, label, event);
      })
      .on_invoke([router](desktop::App& app, desktop::Invocation invocation) {
        return router->dispatch(app, std::move(invocation));
      });
  builder.url_opener = desktop::open_with_desktop;
  builder.tasks = tasks.get_executor();

  create_context_on_big_stack();

  desktop::gtk::GtkOptions options{
      .data_dir = data_dir(),
      .user_agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) TavirenVoice/" +
                    std::string(config::identity().version)};
  auto code = desktop::gtk::run_app(std::move(builder), std::move(options), [](desktop::App&, desktop::RunEvent) {});
  tasks.stop();
  tasks.join();
  if (!code) {
    spdlog::error("error while running the application: err={}", code.error());
    return 1;
  }
  return *code;
}

}  // namespace tv
