#include "x11/focus_return.hpp"

#include "x11/display.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tv::x11 {
namespace {

// One property of the root window, as a list of 32-bit items.
std::vector<unsigned long> root_items(Display* display, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, type, &actual, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

class X11FocusReturn final : public FocusReturn {
 public:
  explicit X11FocusReturn(DisplayPtr display)
      : display_(std::move(display)), active_(atom(display_.get(), "_NET_ACTIVE_WINDOW")) {}

  void remember() override {
    std::lock_guard lock(mutex_);
    remembered_ = focused();
  }

  void give_back() override {
    std::lock_guard lock(mutex_);
    auto window = std::exchange(remembered_, std::nullopt);
    if (!window || !exists(*window)) return;
    Display* display = display_.get();
    if (wm_supports_active()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = *window;
      event.xclient.message_type = active_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys without question
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    } else {
      XSetInputFocus(display, *window, RevertToParent, CurrentTime);
    }
    XSync(display, False);
  }

 private:
  bool wm_supports_active() {
    for (auto supported : root_items(display_.get(), atom(display_.get(), "_NET_SUPPORTED"), XA_ATOM)) {
      if (supported == active_) return true;
    }
    return false;
  }

  std::optional<Window> focused() {
    Display* display = display_.get();
    if (wm_supports_active()) {
      auto active = root_items(display, active_, XA_WINDOW);
      if (!active.empty() && active[0] != None) return static_cast<Window>(active[0]);
      return std::nullopt;
    }
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    if (window == None || window == PointerRoot) return std::nullopt;
    return window;
  }

  bool exists(Window window) {
    XWindowAttributes attributes{};
    // A window that is gone fails with BadWindow; our handler logs it.
    return XGetWindowAttributes(display_.get(), window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  std::mutex mutex_;
  DisplayPtr display_;
  Atom active_;
  std::optional<Window> remembered_;
};

}  // namespace

std::shared_ptr<FocusReturn> x11_focus_return() {
  auto display = open_display();
  if (!display) return nullptr;
  return std::make_shared<X11FocusReturn>(std::move(display));
}

}  // namespace tv::x11
