#pragma once
// What kind of desktop session the program runs in and what it offers, found
// once at start. The shortcut source and the key sender are chosen from it;
// in an X11 session everything stays on the X11 layers.
#include "keyboard/shortcut_source.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::display_session {

enum class Kind : std::uint8_t { x11, wayland };

// How keys reach the focused application of a Wayland session.
enum class KeyRoad : std::uint8_t { none, virtual_keyboard, remote_desktop };

struct DisplaySession {
  Kind kind = Kind::x11;
  // The version of the GlobalShortcuts portal on the session bus; none when
  // the desktop offers no such portal. Asked only in a Wayland session.
  std::optional<std::uint32_t> global_shortcuts;
  // The version of the RemoteDesktop portal; none where it is missing. Asked
  // only in a Wayland session.
  std::optional<std::uint32_t> remote_desktop;
  // Whether the compositor offers applications a virtual keyboard (wlroots).
  bool virtual_keyboard = false;
  // Whether an X server (Xwayland, in a Wayland session) answers on $DISPLAY:
  // the program's own windows and the X11 clipboard need one.
  bool x_display = false;

  bool wayland() const { return kind == Kind::wayland; }
};

// WAYLAND_DISPLAY set to something, or XDG_SESSION_TYPE "wayland".
bool is_wayland_session(const std::optional<std::string>& wayland_display,
                        const std::optional<std::string>& session_type);

// The X11 tap in an X11 session; in a Wayland session the GlobalShortcuts
// portal where the desktop offers it, else the launch commands.
keyboard::ShortcutSource shortcut_source(const DisplaySession& session);

// In a Wayland session: the virtual keyboard where the compositor offers
// one, else the RemoteDesktop portal where the desktop has it, else none.
KeyRoad key_road(const DisplaySession& session);
// "virtual-keyboard", "remote-desktop" or "none".
std::string_view key_road_name(KeyRoad road);

}  // namespace tv::display_session
