#pragma once
// The AI panel's close button, for a close request on its window.
#include "desktop/app.hpp"
#include "desktop/command_router.hpp"

namespace tv::app::ai_panel {

// Ends the open panel session as "ai_finish" with nothing chosen does.
void finish_ai_panel_with_nothing(desktop::App& app, const desktop::CommandRouter& router);

}  // namespace tv::app::ai_panel
