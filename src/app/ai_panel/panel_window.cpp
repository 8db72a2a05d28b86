#include "app/ai_panel/panel_window.hpp"

namespace tv::app::ai_panel {

std::function<void(desktop::App&)> close_panel_port(std::shared_ptr<const PanelPorts> panel,
                                                    commands::SendPreferences send_preferences) {
  return [panel = std::move(panel), send = std::move(send_preferences)](desktop::App& app) {
    runtime::spawn(app.executor(), finish_panel(app, *panel, send, ai::choice::Nothing{}), "ai panel close");
  };
}

}  // namespace tv::app::ai_panel
