#pragma once
// Where the overlay pill goes when it is shown: bottom centre of the primary
// monitor, 96 device pixels above its bottom edge. The toolkit works in
// logical pixels, so the sum is done in device pixels with the monitor's
// scale factor and turned back.
#include "desktop/backend.hpp"

namespace tv::app::dictation {

inline constexpr int overlay_bottom_gap_px = 96;

desktop::Position overlay_position(const desktop::Monitor& monitor, desktop::Size window);

}  // namespace tv::app::dictation
