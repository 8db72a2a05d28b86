/*
 * Works out the overlay's top-left corner by scaling the monitor and window to device pixels,
 * placing the window there and scaling the result back. At scale 2, a monitor 1080 high at y 0 and
 * a window 60 high give 2160 - 120 - 96 = 1944, returned as 972.
 */
#include "app/dictation/overlay_placement.hpp"

#include <cmath>

namespace tv::app::dictation {
namespace {

int to_device(int logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }
int to_logical(int device, double scale) { return static_cast<int>(std::lround(device / scale)); }

}  // namespace

desktop::Position overlay_position(const desktop::Monitor& monitor, desktop::Size window) {
  // A scale of zero or less counts as 1, which also keeps the division in to_logical defined.
  double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  int mx = to_device(monitor.position.x, scale);
  int my = to_device(monitor.position.y, scale);
  int mw = to_device(monitor.size.width, scale);
  int mh = to_device(monitor.size.height, scale);
  int ww = to_device(window.width, scale);
  int wh = to_device(window.height, scale);
  int x = mx + (mw - ww) / 2;
  int y = my + mh - wh - overlay_bottom_gap_px;
  return {to_logical(x, scale), to_logical(y, scale)};
}

}  // namespace tv::app::dictation
