#pragma once
// The set-up the framework runs once its event loop is ready: the shared
// states in their order, the background tasks that follow them, the keyboard
// threads, the deep-link handler, the menu-bar icon, then the three windows.
#include "desktop/app.hpp"
#include "display_session/display_session.hpp"
#include "app/command_ports.hpp"
#include "runtime/runtime.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <atomic>
#include <thread>

namespace tv::injector {
class SystemInjector;
}

namespace tv {

// What set-up starts that must end in order once the event loop has ended.
struct ProgramLifetime {
  std::jthread shortcut_timer;
  std::jthread keyboard_tap;  // the X11 tap or the portal session
  std::shared_ptr<injector::SystemInjector> injector;
  // An installed update asked to start in our place once the loop has ended.
  std::atomic<bool> restart_into_update{false};

  // The keyboard threads stop (their grabs released), a running injection
  // puts the clipboard back (2.5 s at most) and the borrowed key codes go
  // back. The runtime is shut down after this.
  void end();
};

struct SetupInputs {
  std::shared_ptr<runtime::Runtime> runtime;
  std::filesystem::path data_dir;  // "voice.db" and "kv.json" live here
  bool autostarted = false;
  std::shared_ptr<ProgramLifetime> lifetime;
  // Found before the toolkit started; registered for the layers chosen by it.
  display_session::DisplaySession display{};
};

// The command handlers' ports: the platform's system facilities, the
// microphone and the senders of collaborators. The session's and the
// shortcuts' states are looked up when a command needs them.
CommandPorts command_ports(desktop::App& app);

// A database that cannot be opened, a menu-bar icon or a window that cannot
// be made ends the program with the error.
std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs);

}  // namespace tv
