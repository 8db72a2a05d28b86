#include "app/run.hpp"

#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/build_settings.hpp"
#include "desktop/gtk/drawing_without_gl.hpp"
#include "desktop/gtk/run_app.hpp"
#include "desktop/url_opener.hpp"
#include "display_session/probe.hpp"
#include "injector/wayland/wayland_injector.hpp"
#include "app/windows/desktop_options.hpp"
#include "app/windows/main_window.hpp"
#include "app/plugins.hpp"
#include "app/setup.hpp"
#include "log/glib/glib_bridge.hpp"
#include "log/log.hpp"
#include "x11/display.hpp"
#include "runtime/runtime.hpp"
#include "updater/package_install.hpp"
#include "updater/restart.hpp"
#include "util/files.hpp"


#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace tv {


namespace {

const log::Target logger{"taviren_voice_lib"};

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr std::string_view autostart_arg = "--autostart";

// The application context, checked once: every window's page is embedded.
struct ContextCheck {
  bool panicked = false;
  std::string what;
};

void* create_context(void* out) {
  auto* check = static_cast<ContextCheck*>(out);
  try {
    for (const auto& window : config::window_definitions()) {
      // Appended, not `"/" + url`: GCC 12 at -O2 warns, falsely, that the
      // insert behind that operator overflows (GCC bug 105651).
      std::string path = "/";
      path += window.url;
      if (!config::asset_bytes(path)) {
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

// In a Wayland session the windows still run through Xwayland: the overlay's
// placement, keep-above and no-focus rules and the X11 clipboard need an X
// server, and Wayland gives an application none of them. A GDK_BACKEND the
// user set is theirs; without an X display GTK has to take Wayland.
void keep_windows_on_x(const display_session::DisplaySession& display) {
  if (!display.wayland() || std::getenv("GDK_BACKEND") != nullptr) return;
  if (display.x_display) {
    ::setenv("GDK_BACKEND", "x11", 1);
  } else {
    logger.warn(
        "no X display in a Wayland session: the windows run on Wayland without the overlay's placement rules");
  }
}

}  // namespace

int run(int argc, char** argv) {
  // The keyboard tap and the injector use Xlib from threads of their own.
  x11::init_threads();
  desktop::gtk::draw_pages_without_gl();
  log::install(log::settings_from_environment());
  log::glib::route_glib_log();
  logger.info(fmt::format("{} {}", config::product_name, config::version));

  std::vector<std::string> args(argv, argv + argc);
  bool autostarted = std::find(args.begin() + (argc > 0 ? 1 : 0), args.end(), autostart_arg) != args.end();

  // Before the toolkit, the web process or the runtime: a second launch hands
  // over and ends here. The listener lives as long as the program.
  InstanceClaim instance = claim_instance(args);
  if (instance.exit_status) return *instance.exit_status;
  if (asks_to_quit(args)) return 0;  // nothing runs that could quit

  const display_session::DisplaySession display = display_session::detect_display_session(
      injector::wayland::offers_virtual_keyboard);
  keep_windows_on_x(display);

  // Task commands run here.
  auto runtime = std::make_shared<runtime::Runtime>();
  const std::filesystem::path data_dir = util::app_data_dir();
  // What the plugins and set-up make for the handlers made here.
  auto plugin_parts = std::make_shared<PluginParts>();
  auto parts = std::make_shared<ProgramParts>();
  auto main_window = std::make_shared<app::windows::MainWindowBehaviour>(app::windows::wall_clock_ms,
                                                                         [parts](desktop::App&) {
                                                                           if (parts->refresh_account)
                                                                             parts->refresh_account();
                                                                         });
  auto lifetime = std::make_shared<ProgramLifetime>();
  main_window->on_panel_close([parts](desktop::App& app) {
    if (parts->close_panel) parts->close_panel(app);
  });

  desktop::Builder builder;
  for (auto& plugin : program_plugins(args, instance.launches, plugin_parts)) builder.plugin(std::move(plugin));
  builder
      .on_setup([parts, plugin_parts, runtime, data_dir, autostarted, lifetime,
                 display](desktop::App& app) -> std::expected<void, std::string> {
        return setup(app, SetupInputs{.runtime = runtime,
                                      .data_dir = data_dir,
                                      .autostarted = autostarted,
                                      .lifetime = lifetime,
                                      .plugins = plugin_parts,
                                      .parts = parts,
                                      .display = display});
      })
      .on_window_event([main_window](desktop::App& app, std::string_view label, desktop::WindowEvent& event) {
        main_window->on_event(app, label, event);
      })
      .on_invoke([parts](desktop::App& app, desktop::Invocation invocation) {
        return parts->router.dispatch(app, std::move(invocation));
      });
  builder.command_gate = config::check_command;
  builder.version = std::string(config::identity().version);
  builder.url_opener = desktop::open_with_desktop;
  builder.tasks = runtime->executor();

  create_context_on_big_stack();

  auto code = desktop::gtk::run_app(std::move(builder), app::windows::program_gtk_options(data_dir),
                                    [lifetime](desktop::App&, desktop::RunEvent event) {
                                      if (event == desktop::RunEvent::exit) lifetime->end_tray_menu();
                                    });
  lifetime->end();
  runtime->shutdown();
  if (lifetime->restart_into_update) updater::exec_update(updater::current_executable(data_dir));
  if (!code) {
    logger.error("error while running the application", log::err(code.error()));
    return 1;
  }
  return *code;
}

}  // namespace tv
