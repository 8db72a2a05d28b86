#include "app/dictation/dictation_busy.hpp"

#include "ai/panel_state.hpp"
#include "ai/rewrite.hpp"
#include "app/dictation/finishing_work.hpp"
#include "session/session_task.hpp"

namespace tv::app::dictation {

std::function<bool()> dictation_busy(std::weak_ptr<desktop::App> app) {
  return [app = std::move(app)] {
    auto held = app.lock();
    if (!held) return false;
    if (auto session = held->try_state<session::SessionHandle>(); session && !session->idle.get()) return true;
    if (auto work = held->try_state<FinishingWork>(); work && work->busy()) return true;
    auto panel = held->try_state<ai::PanelState>();
    if (!panel) return false;
    {
      std::lock_guard lock(panel->mutex);
      if (!panel->session) return false;
    }
    // A session left behind by a closed panel would hold an update back for
    // good: it counts only while the user can see the panel.
    auto window = held->window(ai::panel_window);
    if (!window) return false;
    auto visible = window->is_visible();
    return visible && *visible;
  };
}

}  // namespace tv::app::dictation
