#pragma once
// The X server as the user's side sees it: keys pressed through XTest, the
// keyboard map, and whether the program's overlay is on screen.

#include <X11/Xlib.h>

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <vector>

namespace tv::e2e {

class XDesktop {
 public:
  // Opens its own connection to `display_name` (by default $DISPLAY); throws
  // when there is none.
  explicit XDesktop(const char* display_name = nullptr);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  void press(KeySym key) const;
  void release(KeySym key) const;

  // Every key code's key symbols, in key-code order.
  std::vector<KeySym> keyboard_map() const;
  // How many key codes carry no key symbol at all.
  int free_key_codes() const;

  // Whether a notification-type top-level window of the process (the
  // overlay) is mapped and viewable.
  bool overlay_shown(pid_t pid) const;
  // Whether a top-level window of the process with this title is mapped and
  // viewable.
  bool window_shown(pid_t pid, std::string_view title) const;

 private:
  void key(KeySym key, bool down) const;
  // Whether a mapped, viewable top-level window of the process passes `test`.
  bool any_shown(pid_t pid, const std::function<bool(Window)>& test) const;

  Display* display_ = nullptr;
};

}  // namespace tv::e2e
