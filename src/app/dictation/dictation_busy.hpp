#pragma once
// Whether a dictation is under way, for the updater's restart.
#include "ai/panel_state.hpp"
#include "app/dictation/finishing_work.hpp"
#include "desktop/app.hpp"
#include "session/session_task.hpp"

#include <functional>
#include <memory>

namespace tv::app::dictation {

// True while a dictation is under way, its bookkeeping runs, or the AI panel
// holds a session and is shown: an update must not restart the program then.
// Call it off the main thread's waits (it asks the panel window).
std::function<bool()> dictation_busy(std::weak_ptr<desktop::App> app, session::SessionHandle session,
                                     std::shared_ptr<FinishingWork> work,
                                     std::shared_ptr<tv::ai::PanelState> panel);

}  // namespace tv::app::dictation
