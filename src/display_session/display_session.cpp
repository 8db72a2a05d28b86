/*
 * Turns the facts held in a DisplaySession into choices: which source delivers the shortcuts and
 * which road carries the keys. The functions only read their arguments, so equal sessions give
 * equal answers wherever they are asked.
 */
#include "display_session/display_session.hpp"

namespace tv::display_session {

bool is_wayland_session(const std::optional<std::string>& wayland_display,
                        const std::optional<std::string>& session_type) {
  // An unset session type compares unequal to "wayland", and an empty WAYLAND_DISPLAY counts as
  // unset.
  return (wayland_display && !wayland_display->empty()) || session_type == "wayland";
}

keyboard::ShortcutSource shortcut_source(const DisplaySession& session) {
  if (!session.wayland()) return keyboard::ShortcutSource::x11_tap;
  return session.global_shortcuts ? keyboard::ShortcutSource::portal : keyboard::ShortcutSource::launch_commands;
}

KeyRoad key_road(const DisplaySession& session) {
  if (!session.wayland()) return KeyRoad::none;
  if (session.virtual_keyboard) return KeyRoad::virtual_keyboard;
  return session.remote_desktop ? KeyRoad::remote_desktop : KeyRoad::none;
}

std::string_view key_road_name(KeyRoad road) {
  switch (road) {
    case KeyRoad::virtual_keyboard: return "virtual-keyboard";
    case KeyRoad::remote_desktop: return "remote-desktop";
    case KeyRoad::none: break;
  }
  return "none";
}

}  // namespace tv::display_session
