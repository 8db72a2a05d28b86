#pragma once
// What the menu-bar indicator does for an overlay view.
#include "tray/tray_indicator.hpp"
#include "ui/overlay_view.hpp"

#include <optional>

namespace tv::app::dictation {

// starting/listening → listening, finalizing → busy, done → done, error →
// idle; hidden keeps a done mark that is still showing, else idle.
tray::IndicatorState indicator_state_for(const std::optional<ui::OverlayView>& view, tray::IndicatorState current);

// Applies the view to the record under its mutex; true when the caller must
// start the animation thread (running has been set).
bool apply_indicator_view(tray::TrayIndicator& indicator, const std::optional<ui::OverlayView>& view);

// apply_indicator_view, then starts the thread when asked (running back to
// false when it cannot start).
void update_indicator(const std::shared_ptr<tray::TrayIndicator>& indicator,
                      const std::optional<ui::OverlayView>& view);

}  // namespace tv::app::dictation
