#pragma once
// The shortcuts of a Wayland desktop through the GlobalShortcuts portal.
// One portal session for the program's life, under a fixed token: desktops
// name the shortcut group after it, so the user's own rebinding there
// survives restarts. The portal's Activated and Deactivated of a shortcut are
// the press and release of its chord, fed to the same matcher and timer as
// the X11 tap's keys. The session counts as the tap: "keyboard listener
// active" while the portal holds it, inactive when the portal leaves the bus.
#include "keyboard/keyboard_state.hpp"
#include "keyboard/shortcuts.hpp"

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace tv::keyboard::portal {

struct PortalOptions {
  // The session's handle token; the shortcut group's name on KDE.
  std::string session_token = "taviren_voice";
  // After the session bus could not be reached.
  std::chrono::milliseconds retry{2000};
};

// The thread's body: serves the portal session until `stop`. `on_status`
// tells the pages when a shortcut's registration changes.
void run_portal_shortcuts(Shortcuts& shortcuts, const TapStatusCallback& on_status, std::stop_token stop,
                          const PortalOptions& options = {});

// Starts the thread "keyboard-tap" running the portal session; an empty
// thread when it cannot start (logged).
std::jthread spawn_portal_shortcuts(std::shared_ptr<Shortcuts> shortcuts, TapStatusCallback on_status,
                                    PortalOptions options = {});

}  // namespace tv::keyboard::portal
