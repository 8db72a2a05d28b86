#include "desktop/gtk/window_shape.hpp"

#include <gtk/gtk.h>

namespace tv::desktop::gtk {

namespace {

// The window's last reported shape lives on the window itself, so it goes
// with it.
constexpr const char* drawn_shape_key = "tv-drawn-shape";

void apply_shape(GtkWidget* window) {
  auto* drawn = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(window), drawn_shape_key));
  bool blended = gdk_screen_is_composited(gtk_widget_get_screen(window));
  gtk_widget_shape_combine_region(window, blended ? nullptr : drawn);
}

}  // namespace

void follow_compositing(GtkWidget* window) {
  // Disconnected when the window is finalised.
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed", G_CALLBACK(apply_shape), window,
                          G_CONNECT_SWAPPED);
}

void set_drawn_shape(GtkWidget* window, const std::vector<ShapeBox>& boxes) {
  // The window's own size, known also before it is first shown.
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  cairo_region_t* drawn = cairo_region_create();
  for (const auto& box : boxes) {
    for (const auto& r : shape_rects(within_window(box, width, height))) {
      cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
      cairo_region_union_rectangle(drawn, &rect);
    }
  }
  g_object_set_data_full(G_OBJECT(window), drawn_shape_key, drawn,
                         [](gpointer region) { cairo_region_destroy(static_cast<cairo_region_t*>(region)); });
  apply_shape(window);
}

}  // namespace tv::desktop::gtk
