#include "e2e/x_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

namespace tv::e2e {
namespace {

// Windows come and go while they are looked at: errors on this connection are
// ignored, others go to the handler that was in place (GDK ignores the
// errors of connections it did not open, so either order of set-up works).
Display* own_display = nullptr;
XErrorHandler previous_handler = nullptr;

int ignore_own_errors(Display* display, XErrorEvent* error) {
  if (display == own_display || !previous_handler) return 0;
  return previous_handler(display, error);
}

struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};

// The values of a 32-bit property (CARDINAL or ATOM lists).
std::vector<unsigned long> long_property(Display* display, Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 64, False, type, &actual, &format, &count, &after, &raw) !=
      Success) {
    return {};
  }
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (actual != type || format != 32 || !data) return {};
  auto* values = reinterpret_cast<unsigned long*>(data.get());
  return {values, values + count};
}

}  // namespace

XDesktop::XDesktop(const char* display_name) : display_(XOpenDisplay(display_name)) {
  if (!display_) throw std::runtime_error("no X display");
  own_display = display_;
  previous_handler = XSetErrorHandler(ignore_own_errors);
}

XDesktop::~XDesktop() {
  XSync(display_, False);
  XSetErrorHandler(previous_handler);
  own_display = nullptr;
  XCloseDisplay(display_);
}

void XDesktop::press(KeySym key) const { this->key(key, true); }

void XDesktop::release(KeySym key) const { this->key(key, false); }

void XDesktop::key(KeySym key, bool down) const {
  KeyCode code = XKeysymToKeycode(display_, key);
  if (code == 0) throw std::runtime_error("the key map has no such key");
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  XFlush(display_);
}

namespace {

struct KeyboardMap {
  std::vector<KeySym> syms;  // `per_code` for each key code in order
  int per_code = 0;
};

KeyboardMap read_keyboard_map(Display* display) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  int count = max_code - min_code + 1;
  std::unique_ptr<KeySym, XFreeDeleter> map(
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), count, &per_code));
  if (!map) return {};
  return {{map.get(), map.get() + static_cast<std::size_t>(count) * per_code}, per_code};
}

}  // namespace

std::vector<KeySym> XDesktop::keyboard_map() const { return read_keyboard_map(display_).syms; }

int XDesktop::free_key_codes() const {
  KeyboardMap map = read_keyboard_map(display_);
  int free = 0;
  for (std::size_t at = 0; map.per_code > 0 && at < map.syms.size(); at += map.per_code) {
    auto code = std::span(map.syms).subspan(at, map.per_code);
    free += std::ranges::all_of(code, [](KeySym sym) { return sym == NoSymbol; }) ? 1 : 0;
  }
  return free;
}

bool XDesktop::overlay_shown(pid_t pid) const {
  Atom type_atom = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  Atom notification = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  return any_shown(pid, [&](Window window) {
    auto types = long_property(display_, window, type_atom, XA_ATOM);
    return std::find(types.begin(), types.end(), notification) != types.end();
  });
}

bool XDesktop::window_shown(pid_t pid, std::string_view title) const {
  return any_shown(pid, [&](Window window) {
    char* raw = nullptr;
    if (!XFetchName(display_, window, &raw) || raw == nullptr) return false;
    std::unique_ptr<char, XFreeDeleter> name(raw);
    return title == name.get();
  });
}

bool XDesktop::any_shown(pid_t pid, const std::function<bool(Window)>& test) const {
  Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  // A reparenting window manager puts each top-level window into a frame of
  // its own (KWin's on Xwayland: a frame, then a wrapper, then the window).
  std::function<bool(Window, int)> search = [&](Window below, int depth) {
    Window root = None;
    Window parent = None;
    Window* raw_children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, below, &root, &parent, &raw_children, &count)) return false;
    std::unique_ptr<Window, XFreeDeleter> children(raw_children);
    for (unsigned int i = 0; i < count; ++i) {
      Window window = raw_children[i];
      auto owner = long_property(display_, window, pid_atom, XA_CARDINAL);
      if (owner.empty()) {
        if (depth > 0 && search(window, depth - 1)) return true;
        continue;
      }
      if (owner.front() != static_cast<unsigned long>(pid) || !test(window)) continue;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) return true;
    }
    return false;
  };
  return search(DefaultRootWindow(display_), 2);
}

}  // namespace tv::e2e
