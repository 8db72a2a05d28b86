#pragma once
// How the three windows answer the window manager: closing the main window
// only hides it (the program lives in the tray), and coming back to it
// refreshes the account, at most once a minute. Closing the overlay hides it
// too. A close request on the AI panel is its close button: the window is
// kept (made once, it would never come back, and later sessions would open
// invisibly) and the session ends.
#include "desktop/app.hpp"

#include <chrono>
#include <cstdint>
#include <functional>

namespace tv::app::windows {

// The once-a-minute limit of the focus refresh.
class FocusRefreshLimit {
 public:
  explicit FocusRefreshLimit(std::chrono::milliseconds interval = std::chrono::minutes(1)) : interval_(interval) {}
  // True when a refresh may start now; uses up the interval either way it goes on.
  bool pass(std::int64_t now_ms);

 private:
  std::chrono::milliseconds interval_;
  std::uint64_t last_ms_ = 0;
};

class WindowBehaviour {
 public:
  // refresh_account: starts the account refresh when it is signed in and
  // online; returns at once. close_panel: what a close request on the AI
  // panel does besides keeping the window.
  WindowBehaviour(std::function<std::int64_t()> now_ms, std::function<void(desktop::App&)> refresh_account,
                  std::function<void(desktop::App&)> close_panel,
                  std::chrono::milliseconds interval = std::chrono::minutes(1))
      : now_ms_(std::move(now_ms)),
        refresh_account_(std::move(refresh_account)),
        close_panel_(std::move(close_panel)),
        limit_(interval) {}

  void on_event(desktop::App& app, std::string_view label, desktop::WindowEvent& event);

 private:
  std::function<std::int64_t()> now_ms_;
  std::function<void(desktop::App&)> refresh_account_;
  std::function<void(desktop::App&)> close_panel_;
  FocusRefreshLimit limit_;
};

std::int64_t wall_clock_ms();

}  // namespace tv::app::windows
