#include "x11/display.hpp"

#include "log/log.hpp"

#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tv::x11 {
namespace {

const log::Target logger{"taviren_voice_lib::x11"};

// The connections this module opened. Errors on any other connection (GTK's)
// go to the handler that was installed before ours.
std::mutex displays_mutex;
std::vector<Display*> our_displays;
XErrorHandler previous_handler = nullptr;

bool is_ours(Display* display) {
  std::lock_guard lock(displays_mutex);
  return std::ranges::find(our_displays, display) != our_displays.end();
}

// A key another client has grabbed (a window manager's Alt+Escape) refuses
// our grab; the keyboard tap grabs Escape at every dictation, so that refusal
// is expected and said once.
bool expected_failure(const XErrorEvent& event) {
  static std::atomic<bool> told{false};
  return event.request_code == X_GrabKey && event.error_code == BadAccess && told.exchange(true);
}

int log_error(Display* display, XErrorEvent* event) {
  if (!is_ours(display) && previous_handler != nullptr) {
    return previous_handler(display, event);
  }
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  const log::Level level = expected_failure(*event) ? log::Level::debug : log::Level::warn;
  logger.log(level, "X request failed", log::kv("request", int(event->request_code)),
             log::kv("minor", int(event->minor_code)), log::err(text));
  return 0;
}


}  // namespace

void init_threads() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = XSetErrorHandler(log_error); });
}

void DisplayCloser::operator()(Display* display) const {
  {
    std::lock_guard lock(displays_mutex);
    std::erase(our_displays, display);
  }
  XCloseDisplay(display);
}

DisplayPtr open_display(const char* name) {
  init_threads();
  install_error_handler();
  Display* display = XOpenDisplay(name);
  if (display != nullptr) {
    std::lock_guard lock(displays_mutex);
    our_displays.push_back(display);
  }
  return DisplayPtr(display);
}

Atom atom(Display* display, std::string_view name) {
  return XInternAtom(display, std::string(name).c_str(), False);
}

}  // namespace tv::x11
