#pragma once
// The menu-bar icon: the idle glyph, the animation frames the "tray-indicator"
// thread shows while a dictation runs, and the menu with open, update and
// quit.
#include "app/tray_menu/tray_artwork.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "desktop/app.hpp"
#include "tray/tray_indicator.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace tv::app::tray_menu {

// The icon's parts the dictation and the updates reach.
struct TrayMenu {
  // Its menu; at program end, on the main thread, `items->end()` takes the
  // icon off the panel.
  std::shared_ptr<TrayMenuItems> items;
  // The animation while a dictation runs; none when the artwork did not decode.
  std::shared_ptr<tray::TrayIndicator> indicator;
};

// Set-up, on the main thread: builds the icon with its menu. A glyph that does
// not decode leaves the icon without an image and without the animation; a
// strip that does not decode leaves the static glyph. The error: the icon
// could not be built.
std::expected<TrayMenu, std::string> build_tray_menu(desktop::App& app,
                                                     const TrayArtwork& artwork = embedded_tray_artwork());

// The menu's handler, on the main thread; ids other than the three items are
// ignored.
void on_tray_menu_event(desktop::App& app, const TrayMenuItems& items, std::string_view item_id);

}  // namespace tv::app::tray_menu
