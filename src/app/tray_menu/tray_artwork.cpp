/*
 * Returns views of the two embedded PNG arrays, without copying or decoding them.
 */
#include "app/tray_menu/tray_artwork.hpp"

#include "app/tray_menu/tray_artwork_png.hpp"

namespace tv::app::tray_menu {

TrayArtwork embedded_tray_artwork() { return TrayArtwork{.idle_glyph = tray_idle_png, .strip = tray_strip_png}; }

}  // namespace tv::app::tray_menu
