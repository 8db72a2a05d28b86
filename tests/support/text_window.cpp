/*
 * Drives a real GTK window on the calling thread. No event is handled unless a pump runs, so
 * construction, focus changes and destruction each turn the default main context themselves.
 * pump_until is the one loop; pump_for is the same loop with a condition that stays false.
 */
#include "support/text_window.hpp"

#include <gdk/gdkx.h>

#include <thread>

namespace tv::testing {

TextWindow::TextWindow() {
  static bool initialised = gtk_init_check(nullptr, nullptr);
  (void)initialised;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry_ = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window_), entry_);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 40);
  gtk_widget_show_all(window_);
  pump_until([this] { return gtk_widget_get_mapped(window_); });
  focus();
}

void TextWindow::focus() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // XSetInputFocus raises BadMatch on a window that is not viewable, which is why the constructor
  // waits for mapping before focus().
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), RevertToParent, CurrentTime);
  gtk_widget_grab_focus(entry_);
  pump_until([this] { return gtk_window_is_active(GTK_WINDOW(window_)); });
}

TextWindow::~TextWindow() {
  gtk_widget_destroy(window_);
  pump_for(std::chrono::milliseconds(20));
}

std::string TextWindow::text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

void TextWindow::clear() { gtk_entry_set_text(GTK_ENTRY(entry_), ""); }

bool TextWindow::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // FALSE keeps the iteration from blocking, so the deadline is still checked while no event
    // arrives.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

void TextWindow::pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

}  // namespace tv::testing
