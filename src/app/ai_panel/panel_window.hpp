#pragma once
// The AI panel's close button, for a close request on its window.
#include "app/ai_panel/panel_wiring.hpp"
#include "commands/settings/settings_commands.hpp"
#include "desktop/app.hpp"

#include <functional>
#include <memory>

namespace tv::app::ai_panel {

// Ends the open panel session as "ai_finish" with nothing chosen does, as a
// task of the application.
std::function<void(desktop::App&)> close_panel_port(std::shared_ptr<const PanelPorts> panel,
                                                    commands::SendPreferences send_preferences);

}  // namespace tv::app::ai_panel
