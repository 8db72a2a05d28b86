#pragma once
// The menu-bar artwork as the tray item takes it: PNG bytes decoded into plain
// RGBA buffers, and the animation strip cut into its frames.
#include "desktop/gtk/tray_item.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tv::tray::gtk {

using desktop::gtk::RgbaImage;

// Frames of the animation strip, side by side, frame 0 at the left.
inline constexpr std::size_t strip_frame_count = 22;

// 8 bits a channel with alpha, rows top to bottom without padding; the
// decoder's message when the bytes are not a PNG it can read.
std::expected<RgbaImage, std::string> decode_png(std::span<const unsigned char> png);

// `count` frames of (strip width / count) x strip height; row r of frame k is
// the piece of strip row r that starts frame width * 4 * k bytes into it.
std::vector<RgbaImage> cut_frames(const RgbaImage& strip, std::size_t count);

}  // namespace tv::tray::gtk
