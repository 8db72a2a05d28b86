#pragma once
// What the command handlers need besides the shared states: the platform's
// system facilities and the callables of collaborators, bound by set-up.
#include "app/ai_panel/panel_wiring.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "commands/web/web_commands.hpp"
#include "runtime/clock.hpp"
#include "speech/mic/capture.hpp"

#include <memory>

namespace tv {

struct CommandPorts {
  std::shared_ptr<commands::system::SystemPorts> system;
  // The dictation session's configuration sender.
  commands::ConfigureSession configure_session;
  // The remote configuration task's preferences sender.
  commands::SendPreferences send_preferences;
  // The remote configuration's page links.
  commands::web::RemoteLinks remote_links;
  speech::mic::MicOpener mic;
  std::shared_ptr<const runtime::Clock> clock;
  // "ai_finish", bound to the panel's parts.
  app::ai_panel::PanelFinish ai_finish;
};

}  // namespace tv
