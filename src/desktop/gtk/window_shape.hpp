#pragma once
// Transparent windows without a compositing manager: the X server cannot
// blend them over what lies below, so their transparent parts would show as
// a painted (black) rectangle. There the window is cut (X Shape extension) to
// the part its page reports drawing; with a compositing manager it is left
// whole, and the window follows the manager coming and going.
#include "desktop/window_shape.hpp"

#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tv::desktop::gtk {

// Makes `window` follow the compositing manager of its screen from now on.
void follow_compositing(GtkWidget* window);

// The part of `window` its page draws from now on.
void set_drawn_shape(GtkWidget* window, const std::vector<ShapeBox>& boxes);

}  // namespace tv::desktop::gtk
