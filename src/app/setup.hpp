#pragma once
// The set-up the framework runs once its event loop is ready: the store, the
// menu-bar icon, the account, the dictation, the update manager, the
// background tasks that follow them, the keyboard threads, the links and
// later launches, the pages' commands and the windows' behaviour, then the
// three windows. Each part is handed to the parts that use it, in that order,
// and installed where it is used once it is made.
#include "app/ai_panel/panel_wiring.hpp"
#include "app/command_parts.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "desktop/app.hpp"
#include "desktop/autostart.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/single_instance.hpp"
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

struct SetupParts {
  std::shared_ptr<runtime::Runtime> runtime;
  std::filesystem::path data_dir;  // "voice.db" and "kv.json" live here
  bool autostarted = false;
  std::shared_ptr<ProgramLifetime> lifetime;
  // Found before the toolkit started; registered for the layers chosen by it.
  display_session::DisplaySession display{};
  // Made before the toolkit started, as their plugins were (run.cpp): start
  // at login (none: not offered) and the links' handler (none: links are
  // dropped).
  std::shared_ptr<desktop::Autostart> autostart;
  std::shared_ptr<desktop::DeepLinks> deep_links;
  // Later launches, held until set-up takes them; none: no launch reaches
  // this program.
  std::shared_ptr<desktop::LaunchRelay> launches;
};

// What set-up made that a test reaches as the program's own code does: the
// parts of the pages' commands, and the AI panel's, with which the dictation
// session opens it.
struct MadeParts {
  CommandParts commands;
  std::shared_ptr<const app::ai_panel::PanelParts> panel;
};

// A database that cannot be opened, a menu-bar icon or a window that cannot
// be made, or a command area without one of its parts, ends the program with
// the error.
std::expected<MadeParts, std::string> setup(desktop::App& app, const SetupParts& parts);

}  // namespace tv
