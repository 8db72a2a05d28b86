/*
 * Maps overlay views to indicator states and decides when the animation has to start.
 * update_indicator lets apply_indicator_view change the record under its mutex and spawns the
 * animation only when that returns true.
 */
#include "app/dictation/indicator_mapping.hpp"

#include "tray/tray_indicator.hpp"

namespace tv::app::dictation {

using tray::IndicatorState;

IndicatorState indicator_state_for(const std::optional<ui::OverlayView>& view, IndicatorState current) {
  // Done and then hidden stays done; Listening and then hidden becomes idle.
  if (!view) return current == IndicatorState::done ? IndicatorState::done : IndicatorState::idle;
  if (std::holds_alternative<ui::view::Starting>(*view) || std::holds_alternative<ui::view::Listening>(*view))
    return IndicatorState::listening;
  if (std::holds_alternative<ui::view::Finalizing>(*view)) return IndicatorState::busy;
  if (std::holds_alternative<ui::view::Done>(*view)) return IndicatorState::done;
  return IndicatorState::idle;
}

bool apply_indicator_view(tray::TrayIndicator& indicator, const std::optional<ui::OverlayView>& view) {
  std::lock_guard lock(indicator.mutex);
  auto next = indicator_state_for(view, indicator.state);
  // Starting and then Listening both map to listening, so the second leaves the change time and
  // the level alone.
  if (next == indicator.state) return false;
  indicator.state = next;
  indicator.changed_at = indicator.clock->now();
  // Clears the level left over from the previous dictation.
  if (next == IndicatorState::listening) indicator.level.store(0.0f, std::memory_order_relaxed);
  // An error view or a hidden overlay never starts the animation.
  bool animates = view && !std::holds_alternative<ui::view::Error>(*view);
  if (!animates || indicator.running) return false;
  // Set while the mutex is still held, so a second caller sees it and does not ask for another
  // animation.
  indicator.running = true;
  return true;
}

void update_indicator(const std::shared_ptr<tray::TrayIndicator>& indicator,
                      const std::optional<ui::OverlayView>& view) {
  if (!apply_indicator_view(*indicator, view)) return;
  if (!tray::spawn_tray_indicator(indicator)) {
    // apply_indicator_view released the mutex on return, so it is taken again. If running stayed
    // true, later views would never start the animation.
    std::lock_guard lock(indicator->mutex);
    indicator->running = false;
  }
}

}  // namespace tv::app::dictation
