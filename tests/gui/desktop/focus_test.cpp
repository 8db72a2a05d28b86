// Giving a window the focus on a real X server without a window manager,
// where the server itself judges the request's time.
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "support/gtk_loop.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

// Xlib's macros (None, Status, …) come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace tv::desktop::gtk {
namespace {

using test::pump_until;

// The panel is shown from a global shortcut, after the user typed in it last
// time and the focus went back to their own window: its request must not
// carry the time of that older key, or the server ignores it and the keys go
// to the user's window.
TEST(WindowFocus, TakesTheKeyboardAlsoAfterTheFocusMovedOnSinceOurLastKey) {
  const std::filesystem::path dir = test::make_temp_dir();
  auto created = GtkBackend::create({.data_dir = dir, .user_agent = "test", .pages = config::page_source()});
  ASSERT_TRUE(created) << created.error();
  GtkBackend& backend = **created;
  constexpr std::string_view label = "ai-panel";
  ASSERT_TRUE(backend.create_window(*config::window_definition(label), false));
  const ::Window own = GDK_WINDOW_XID(gtk_widget_get_window(backend.gtk_window(label)));
  Display* user = XOpenDisplay(nullptr);
  ASSERT_TRUE(user);
  auto focused = [&] {
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus(user, &window, &revert);
    return window;
  };
  GdkDisplay* ours = gdk_display_get_default();

  for (int round = 0; round < 2; ++round) {
    backend.show(label);
    backend.focus(label);
    ASSERT_TRUE(pump_until([&] { return focused() == own; })) << "round " << round;

    // A key typed in the window, then the focus given to another window.
    const guint32 before = gdk_x11_display_get_user_time(ours);
    const KeyCode key = XKeysymToKeycode(user, XK_a);
    XTestFakeKeyEvent(user, key, True, CurrentTime);
    XTestFakeKeyEvent(user, key, False, CurrentTime);
    XSync(user, False);
    ASSERT_TRUE(pump_until([&] { return gdk_x11_display_get_user_time(ours) != before; })) << "round " << round;
    backend.hide(label);
    XSetInputFocus(user, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(user, False);
  }
  XCloseDisplay(user);
  created->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::desktop::gtk
