#pragma once
// What the framework needs of a window toolkit. The GTK implementation lives in
// gtk/; tests use a fake. Every method but on_main_thread and post is called on
// the main thread only.
#include "desktop/window_definition.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

struct Position {
  int x = 0;
  int y = 0;
};

struct Monitor {
  Position position;
  Size size;
  double scale_factor = 1.0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool on_main_thread() const = 0;
  // Runs fn on the main thread later; false when the event loop is gone.
  virtual bool post(std::function<void()> fn) = 0;

  // Creates a window from its definition, hidden when visible is false.
  virtual std::expected<void, std::string> create_window(const WindowDefinition& definition, bool visible) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void center(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  virtual Size outer_size(std::string_view label) const = 0;
  virtual void set_position(std::string_view label, Position position) = 0;
  virtual double scale_factor(std::string_view label) const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The shown window of ours that the keyboard goes to, if one is.
  virtual std::optional<std::string> focused_window() const = 0;
  // Runs a script in the page of the window.
  virtual void run_script(std::string_view label, std::string script) = 0;
  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
};

}  // namespace tv::desktop
