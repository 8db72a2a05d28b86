#include "app/windows/window_behaviour.hpp"

#include "config/app_context.hpp"

namespace tv::app::windows {

bool FocusRefreshLimit::pass(std::int64_t now_ms) {
  std::uint64_t now = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  std::uint64_t since = now > last_ms_ ? now - last_ms_ : 0;  // a clock set back counts as no time
  if (since < static_cast<std::uint64_t>(interval_.count())) return false;
  last_ms_ = now;
  return true;
}

void WindowBehaviour::on_event(desktop::App& app, std::string_view label, desktop::WindowEvent& event) {
  // The overlay is made once at start-up and only ever shown and hidden:
  // a window-manager close would otherwise destroy it for good.
  bool hides_on_close = label == config::main_window || label == config::overlay_window;
  switch (event.kind) {
    case desktop::WindowEventKind::close_requested:
      if (label == config::ai_panel_window) {
        event.prevent_close();
        if (close_panel_) close_panel_(app);
        return;
      }
      if (!hides_on_close) return;
      event.prevent_close();
      app.backend().hide(label);
      break;
    case desktop::WindowEventKind::focus_gained:
      if (label == config::main_window && limit_.pass(now_ms_()) && refresh_account_) refresh_account_(app);
      break;
    case desktop::WindowEventKind::focus_lost: break;
  }
}

std::int64_t wall_clock_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace tv::app::windows
