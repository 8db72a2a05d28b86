#pragma once
// Events of a window, delivered to the window-event handler on the main thread.
namespace tv::desktop {

enum class WindowEventKind { close_requested, focus_gained, focus_lost };

struct WindowEvent {
  WindowEventKind kind;
  // For close_requested: set to keep the window.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

}  // namespace tv::desktop
