#pragma once
// How a window is made: the application describes its windows with these,
// the framework and its backend create them.

#include <optional>
#include <string_view>

namespace tv::desktop {

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowDefinition {
  std::string_view label;
  std::string_view url;
  std::optional<std::string_view> title;  // none: the toolkit's default title
  Size size;
  std::optional<Size> min_size;
  bool create = false;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  // Clicks pass through the window to whatever lies below it.
  bool ignore_cursor_events = false;
  bool allow_link_preview = true;
};

}  // namespace tv::desktop
