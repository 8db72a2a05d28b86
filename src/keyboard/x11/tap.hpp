#pragma once
// The keyboard tap of the X11 desktop, on a display connection of its own.
// It observes every key through XInput 2.2 raw events on the root window and
// feeds them to the shortcut matcher; the keys a shortcut must take away from
// the focused application (a chord's key, Escape while it cancels) are
// removed by passive key grabs kept in step with the matcher's state.

#include "keyboard/keyboard_state.hpp"
#include "x11/posted_keys.hpp"

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

namespace tv::keyboard::x11 {

struct TapOptions {
  const char* display_name = nullptr;
  std::chrono::milliseconds retry{2000};  // after the tap was refused
};

// The tap thread's body: installs the tap on a trusted display and serves it;
// tries again after `retry` while there is none. Returns only when `stop` is
// requested.
void run_keyboard_tap(KeyboardState& state, tv::x11::PostedKeys& posted, std::stop_token stop,
                      TapOptions options = {});

// Starts the thread "keyboard-tap".
std::jthread spawn_keyboard_tap(std::shared_ptr<KeyboardState> state, std::shared_ptr<tv::x11::PostedKeys> posted,
                                TapOptions options = {});

}  // namespace tv::keyboard::x11
