#include "app/dispatch.hpp"

namespace tv {

std::expected<desktop::CommandRouter, std::string> make_command_router(CommandParts parts) {
  desktop::CommandRouter router;
  const std::expected<void, std::string> registered[] = {
      commands::system::register_system_commands(router, std::move(parts.system)),
      commands::register_settings_commands(router, std::move(parts.settings)),
      commands::register_history_commands(router, std::move(parts.history)),
      commands::register_usage_commands(router, std::move(parts.usage)),
      commands::shortcuts::register_shortcut_commands(router, std::move(parts.shortcuts)),
      commands::auth::register_auth_commands(router, std::move(parts.auth)),
      commands::web::register_web_commands(router, std::move(parts.web)),
      commands::remote::register_remote_commands(router, std::move(parts.remote)),
      commands::sync::register_sync_commands(router, std::move(parts.sync)),
      commands::register_speech_commands(router, std::move(parts.speech)),
      commands::ai::register_ai_commands(router, std::move(parts.ai)),
      commands::updates::register_update_commands(router, std::move(parts.updates)),
  };
  for (const auto& area : registered) {
    if (!area) return std::unexpected(area.error());
  }
  return router;
}

}  // namespace tv
