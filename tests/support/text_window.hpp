#pragma once
// A small GTK window with a text entry that holds the keyboard focus, the
// target of the injection tests. Without a window manager under Xvfb the
// focus is set on the X window directly.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

namespace tv::testing {

class TextWindow {
 public:
  TextWindow();
  ~TextWindow();

  std::string text() const;
  void clear();
  // Gives the window the input focus (again, e.g. after other windows appeared).
  void focus();

  // Runs the GTK main loop until `done` answers true or `limit` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Runs the main loop for a while, answering whatever arrives.
  void pump_for(std::chrono::milliseconds duration);

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
};

}  // namespace tv::testing
