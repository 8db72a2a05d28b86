// The overlay pill on a real X server: it sits above the application being
// dictated into and must not take its clicks.
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "support/gtk_loop.hpp"
#include "support/temp_dir.hpp"
#include "support/test_backend.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

// Xlib's macros (None, Status, …) come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace tv::desktop::gtk {
namespace {

using namespace std::chrono_literals;
using test::pump_until;

TEST(OverlayInput, AClickOnTheOverlaysAreaReachesTheWindowBelow) {
  const std::filesystem::path dir = test::make_temp_dir();
  auto created = test::make_test_backend(dir);
  ASSERT_TRUE(created) << created.error();
  GtkBackend& backend = **created;

  // The user's application, under where the pill shows.
  GtkWidget* below = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(below), 600, 300);
  gtk_window_move(GTK_WINDOW(below), 40, 40);
  gtk_widget_add_events(below, GDK_BUTTON_PRESS_MASK);
  int clicks = 0;
  g_signal_connect(below, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     ++*static_cast<int*>(data);
                     return TRUE;
                   }),
                   &clicks);
  gtk_widget_show(below);

  ASSERT_TRUE(backend.create_window(*config::window_definition("overlay"), false));
  backend.show("overlay");
  backend.set_position("overlay", {100, 100});
  GtkWidget* overlay = backend.gtk_window("overlay");
  ASSERT_TRUE(pump_until([&] {
    int x = 0, y = 0;
    GdkWindow* w = gtk_widget_get_window(overlay);
    if (!w || !gtk_widget_get_mapped(overlay) || !gtk_widget_get_mapped(below)) return false;
    gdk_window_get_origin(w, &x, &y);
    return x == 100 && y == 100;
  }));
  pump_until([] { return false; }, 200ms);

  Display* user = XOpenDisplay(nullptr);
  ASSERT_TRUE(user);
  // The middle of the pill's window, well inside the window below too.
  XTestFakeMotionEvent(user, -1, 100 + 220, 100 + 40, CurrentTime);
  XTestFakeButtonEvent(user, 1, True, CurrentTime);
  XTestFakeButtonEvent(user, 1, False, CurrentTime);
  XSync(user, False);
  EXPECT_TRUE(pump_until([&] { return clicks > 0; }, 5s));
  XCloseDisplay(user);
  gtk_widget_destroy(below);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::desktop::gtk
