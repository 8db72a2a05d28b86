#pragma once
// The set-up the framework runs once its event loop is ready: the store, the
// menu-bar icon, the account, the dictation and the AI panel, the background
// tasks that follow them, the keyboard threads, the deep-link handler, the
// pages' commands, then the three windows. Each part is handed to the parts
// that use it, in that order.
#include "app/ai_panel/panel_wiring.hpp"
#include "app/command_parts.hpp"
#include "app/plugins.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "desktop/app.hpp"
#include "desktop/command_router.hpp"
#include "display_session/display_session.hpp"
#include "runtime/runtime.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <atomic>
#include <thread>

namespace tv::injector {
class SystemInjector;
}
namespace tv::auth {
class AuthManager;
}

namespace tv {

// What set-up starts that must end in order once the event loop has ended.
struct ProgramLifetime {
  std::jthread shortcut_timer;
  std::jthread keyboard_tap;  // the X11 tap or the portal session
  std::shared_ptr<injector::SystemInjector> injector;
  std::shared_ptr<app::tray_menu::TrayMenuItems> tray_menu;
  std::shared_ptr<auth::AuthManager> account;
  // An installed update asked to start in our place once the loop has ended.
  std::atomic<bool> restart_into_update{false};

  // At the loop's exit event, on the main thread: the menu-bar icon leaves
  // the panel, with its frame files.
  void end_tray_menu();
  // No refresh starts any more, and one under way stores its rotated token
  // (5 s at most); the keyboard threads stop (their grabs released), a
  // running injection puts the clipboard back (2.5 s at most) and the
  // borrowed key codes go back. The runtime is shut down after this.
  void end();
};

// What the program's handlers, made before set-up, reach once set-up has
// made it: the pages' commands and the parts they hold, the main window's
// account refresh and the AI panel's parts and close request.
struct ProgramParts {
  desktop::CommandRouter router;
  CommandParts commands;
  std::function<void()> refresh_account;
  std::shared_ptr<const app::ai_panel::PanelPorts> panel;
  std::function<void(desktop::App&)> close_panel;
};

struct SetupInputs {
  std::shared_ptr<runtime::Runtime> runtime;
  std::filesystem::path data_dir;  // "voice.db" and "kv.json" live here
  bool autostarted = false;
  std::shared_ptr<ProgramLifetime> lifetime;
  // What the plugins made; they have all started.
  std::shared_ptr<const PluginParts> plugins;
  // Filled before the windows are made.
  std::shared_ptr<ProgramParts> parts;
  // Found before the toolkit started; registered for the layers chosen by it.
  display_session::DisplaySession display{};
};

// A database that cannot be opened, a menu-bar icon or a window that cannot
// be made, or a command area without one of its parts, ends the program with
// the error.
std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs);

}  // namespace tv
