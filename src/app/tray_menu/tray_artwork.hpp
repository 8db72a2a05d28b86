#pragma once
// The menu-bar artwork as PNG bytes: the idle glyph (72 x 44) and the strip
// of 22 animation frames (1584 x 44).
#include <span>

namespace tv::app::tray_menu {

struct TrayArtwork {
  std::span<const unsigned char> idle_glyph;
  std::span<const unsigned char> strip;
};

// The two images compiled into the program.
TrayArtwork embedded_tray_artwork();

}  // namespace tv::app::tray_menu
