#include "app/dictation/dictation_busy.hpp"

#include "config/app_context.hpp"

namespace tv::app::dictation {

std::function<bool()> dictation_busy(std::weak_ptr<desktop::App> app, session::SessionHandle session,
                                     std::shared_ptr<FinishingWork> work,
                                     std::shared_ptr<tv::ai::PanelState> panel) {
  return [app = std::move(app), idle = std::move(session.idle), work = std::move(work), panel = std::move(panel)] {
    auto held = app.lock();
    if (!held) return false;
    if (!idle.get()) return true;
    if (work->busy()) return true;
    {
      std::lock_guard lock(panel->mutex);
      if (!panel->session) return false;
    }
    // A session left behind by a closed panel would hold an update back for
    // good: it counts only while the user can see the panel.
    auto window = held->window(config::ai_panel_window);
    if (!window) return false;
    auto visible = window->is_visible();
    return visible && *visible;
  };
}

}  // namespace tv::app::dictation
