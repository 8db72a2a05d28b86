#pragma once
// The shared record of the menu-bar indicator: what the dictation shows and
// whether the animation thread runs. The overlay port changes the state; the
// "tray-indicator" thread animates it and ends itself when idle.
#include "runtime/clock.hpp"
#include "tray/tray_icon.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tv::tray {

enum class IndicatorState : std::uint8_t { idle = 0, listening = 1, busy = 2, done = 3 };

struct TrayIndicator {
  TrayIndicator(std::shared_ptr<TrayIcon> icon_, std::shared_ptr<const runtime::Clock> clock_)
      : icon(std::move(icon_)), clock(std::move(clock_)), changed_at(clock->now()) {}

  const std::shared_ptr<TrayIcon> icon;
  const std::shared_ptr<const runtime::Clock> clock;

  std::mutex mutex;  // over state, changed_at and running; never held while the icon is touched
  IndicatorState state = IndicatorState::idle;
  runtime::Instant changed_at;  // creation time until the first change
  bool running = false;

  // The latest microphone level, written by the level path without the mutex.
  std::atomic<float> level{0.0f};
};

// Starts the "tray-indicator" thread on the record (the caller has set
// running under the mutex). False when no thread could be started.
bool spawn_tray_indicator(std::shared_ptr<TrayIndicator> indicator);

}  // namespace tv::tray
