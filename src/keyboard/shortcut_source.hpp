#pragma once
// Who turns the user's keys into shortcut presses and releases.
#include <cstdint>
#include <string_view>

namespace tv::keyboard {

// The X11 keyboard tap; the desktop's GlobalShortcuts portal; or, with
// neither, only the commands a second launch hands over ("--toggle",
// "--hold-start", "--hold-stop" and their "--ai-" forms) from a binding the
// user makes in the desktop's own keyboard settings.
enum class ShortcutSource : std::uint8_t { x11_tap, portal, launch_commands };

// "x11", "portal", "command": in the log and in the pages' shortcut status.
constexpr std::string_view shortcut_source_name(ShortcutSource source) {
  switch (source) {
    case ShortcutSource::portal: return "portal";
    case ShortcutSource::launch_commands: return "command";
    case ShortcutSource::x11_tap: break;
  }
  return "x11";
}

// Only the X11 tap sees modifiers alone: a desktop binds keyed chords only.
constexpr bool needs_keyed_shortcuts(ShortcutSource source) { return source != ShortcutSource::x11_tap; }

// Only the X11 tap takes Escape from the focused application while a
// dictation may be cancelled. The portal would have to bind Escape at every
// dictation (KDE opens its settings at each binding), and the launch commands
// see no keys at all: there Escape reaches the application and cancels nothing.
constexpr bool grabs_escape(ShortcutSource source) { return source == ShortcutSource::x11_tap; }

}  // namespace tv::keyboard
