#pragma once
// Finding the display session on the real desktop: the environment, the
// portals on the session bus and the X display.
#include "display_session/display_session.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;

namespace tv::display_session {

// The `version` property of a portal interface (such as
// "org.freedesktop.portal.GlobalShortcuts") of the desktop portal; none when
// the portal or that interface is missing or does not answer within `wait`.
// Starting the portal through D-Bus activation counts in the wait.
std::optional<std::uint32_t> portal_interface_version(GDBusConnection* bus, const char* interface,
                                                      std::chrono::milliseconds wait);

// From the environment; a Wayland session also asks the session bus for the
// GlobalShortcuts and RemoteDesktop portals, the compositor (through
// `offers_virtual_keyboard`) for a virtual keyboard and tries the X display.
// Logs one INFO line naming the session, the shortcut source and, in a
// Wayland session, the key road chosen; where no portal binds the shortcuts,
// a second one names the launch commands the desktop's bindings must run.
DisplaySession detect_display_session(const std::function<bool()>& offers_virtual_keyboard,
                                      std::chrono::milliseconds portal_wait = std::chrono::seconds(5));

}  // namespace tv::display_session
