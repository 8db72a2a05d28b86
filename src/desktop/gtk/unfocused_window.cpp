#include "desktop/gtk/unfocused_window.hpp"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

// Xlib's macros (None, Status, …) come last.
#include <gdk/gdkx.h>

namespace tv::desktop::gtk {

namespace {

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

}  // namespace

GtkWidget* new_window(bool focusable) {
  if (focusable) return gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (on_x11()) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    return window;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  if (gtk_layer_is_supported()) {
    auto* layer = GTK_WINDOW(window);
    gtk_layer_init_for_window(layer);
    gtk_layer_set_layer(layer, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(layer, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // Placed by margins from the output's top left corner, never pushed
    // aside by panels.
    gtk_layer_set_anchor(layer, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(layer, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_exclusive_zone(layer, -1);
  }
  return window;
}

void move_window(GtkWidget* window, Position position) {
  if (!gtk_layer_is_layer_window(GTK_WINDOW(window))) {
    gtk_window_move(GTK_WINDOW(window), position.x, position.y);
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, position.x, position.y);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  auto* layer = GTK_WINDOW(window);
  gtk_layer_set_monitor(layer, monitor);
  gtk_layer_set_margin(layer, GTK_LAYER_SHELL_EDGE_LEFT, position.x - area.x);
  gtk_layer_set_margin(layer, GTK_LAYER_SHELL_EDGE_TOP, position.y - area.y);
}

}  // namespace tv::desktop::gtk
