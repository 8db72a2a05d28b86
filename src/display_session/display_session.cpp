#include "display_session/display_session.hpp"

namespace tv::display_session {

bool is_wayland_session(const std::optional<std::string>& wayland_display,
                        const std::optional<std::string>& session_type) {
  return (wayland_display && !wayland_display->empty()) || session_type == "wayland";
}

keyboard::ShortcutSource shortcut_source(const DisplaySession& session) {
  if (!session.wayland()) return keyboard::ShortcutSource::x11_tap;
  return session.global_shortcuts ? keyboard::ShortcutSource::portal : keyboard::ShortcutSource::launch_commands;
}

}  // namespace tv::display_session
