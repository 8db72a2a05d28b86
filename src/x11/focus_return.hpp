#pragma once
// Giving the keyboard focus back to the window that had it before one of
// ours took it. No X11 types here: callers stay free of Xlib.
#include <memory>

namespace tv::x11 {

class FocusReturn {
 public:
  virtual ~FocusReturn() = default;
  // Notes the window that has the focus now.
  virtual void remember() = 0;
  // Activates the noted window again; nothing when none was noted or it is
  // gone. The note is used up.
  virtual void give_back() = 0;
};

// Through the window manager's _NET_ACTIVE_WINDOW where it offers it, else
// XSetInputFocus, on a connection of its own. Null without an X display.
std::shared_ptr<FocusReturn> x11_focus_return();

}  // namespace tv::x11
