#include "startup/tray_menu/tray_artwork.hpp"

#include "startup/tray_menu/tray_artwork_png.hpp"

namespace tv::startup::tray_menu {

TrayArtwork embedded_tray_artwork() { return TrayArtwork{.idle_glyph = tray_idle_png, .strip = tray_strip_png}; }

}  // namespace tv::startup::tray_menu
