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
#include "app/plugins.hpp"
#include "app/setup.hpp"
#include "log/glib/glib_bridge.hpp"
#include "log/log.hpp"
#include "x11/display.hpp"
#include "runtime/runtime.hpp"
#include "updater/package_install.hpp"
#include "updater/restart.hpp"
#include "util/files.hpp"


#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tv {

namespace {

const log::Target logger{"taviren_voice_lib"};

// Every window's page is embedded; a build without them ends here, with 101,
// rather than showing empty windows.
void check_pages_embedded() {
  for (const auto& window : config::window_definitions()) {
    // Appended, not `"/" + url`: GCC 12 at -O2 warns, falsely, that the
    // insert behind that operator overflows (GCC bug 105651).
    std::string path = "/";
    path += window.url;
    // Looked up by key: a page decompressed here would be thrown away.
    if (!std::ranges::binary_search(config::asset_keys(), std::string_view(path))) {
      std::fprintf(stderr, "the page %s is not embedded\n", std::string(window.url).c_str());
      std::exit(101);
    }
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
  // Start at login and the links' handler, made here and started by their
  // plugins, then handed to set-up.
  auto autostart = make_autostart();
  auto deep_links = make_deep_links(args);
  auto lifetime = std::make_shared<ProgramLifetime>();

  desktop::Builder builder;
  for (auto& plugin : program_plugins(autostart)) builder.plugin(std::move(plugin));
  builder.on_setup([runtime, data_dir, autostarted, lifetime, display, autostart, deep_links,
                    launches = instance.launches](desktop::App& app) -> std::expected<void, std::string> {
    auto made = setup(app, SetupParts{.runtime = runtime,
                                      .data_dir = data_dir,
                                      .autostarted = autostarted,
                                      .lifetime = lifetime,
                                      .display = display,
                                      .autostart = autostart,
                                      .deep_links = deep_links,
                                      .launches = launches});
    if (!made) return std::unexpected(made.error());
    return {};
  });
  builder.command_gate = config::check_command;
  builder.version = std::string(config::identity().version);
  builder.url_opener = desktop::open_with_desktop;
  builder.main_window = std::string(config::main_window);
  builder.tasks = runtime->executor();

  check_pages_embedded();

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
