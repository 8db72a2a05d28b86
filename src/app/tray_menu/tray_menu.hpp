#pragma once
// The menu-bar icon: the idle glyph, the animation frames the "tray-indicator"
// thread shows while a dictation runs, and the menu with open, update and
// quit.
#include "desktop/app.hpp"
#include "app/tray_menu/tray_artwork.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace tv::app::tray_menu {

// Set-up, on the main thread: builds the icon with its menu and registers
// tray::TrayIndicator (when the artwork decodes) and TrayMenuItems. A glyph
// that does not decode leaves the icon without an image and without the
// animation; a strip that does not decode leaves the static glyph. The error:
// the icon could not be built.
std::expected<void, std::string> build_tray_menu(desktop::App& app,
                                                 const TrayArtwork& artwork = embedded_tray_artwork());

// The menu's handler, on the main thread; ids other than the three items are
// ignored.
void on_tray_menu_event(desktop::App& app, std::string_view item_id);

// At program end, on the main thread: the icon leaves the panel.
void end_tray_menu(desktop::App& app);

}  // namespace tv::app::tray_menu
