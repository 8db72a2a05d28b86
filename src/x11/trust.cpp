#include "x11/trust.hpp"

#include "x11/display.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tv::x11 {

bool is_trusted(Display* display) {
  if (display == nullptr) return false;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return false;
  int opcode = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) return false;
  int xi_major = 2;
  int xi_minor = 2;
  return XIQueryVersion(display, &xi_major, &xi_minor) == Success &&
         (xi_major > 2 || (xi_major == 2 && xi_minor >= 2));
}

bool is_trusted() {
  auto display = open_display();
  return is_trusted(display.get());
}

}  // namespace tv::x11
