#pragma once

#include <X11/Xlib.h>

namespace tv::x11 {

// What stands in for the Accessibility permission on X11: "trusted" to watch
// and post keys means an X display answers and offers XTest and XInput 2.2.
// There is nothing to prompt for, so the prompting check answers the same.
bool is_trusted(Display* display);
bool is_trusted();

}  // namespace tv::x11
