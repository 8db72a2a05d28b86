#include "lib/dispatch.hpp"

#include "commands/auth/auth_commands.hpp"
#include "commands/history/history_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "commands/speech/speech_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "commands/usage/usage_commands.hpp"
#include "commands/web/web_commands.hpp"
#include "desktop/command_binder.hpp"
#include "lib/app_emitter.hpp"

namespace tv {

namespace {

// A command whose subsystem is not in this build: its arguments are still
// read, so a malformed call is told what is wrong.
template <class... Args>
auto not_available() {
  return [](Args...) -> std::expected<void, std::string> { return std::unexpected(std::string("not available")); };
}

// The AI panel, remote configuration, cloud history sync and updates
// are not part of this build yet.
void register_pending_commands(desktop::CommandRouter& router) {
  using desktop::bind_now;
  using desktop::bind_task;
  bind_task(router, "ai_finish", {"choice"}, not_available<json::Json>());
  bind_now(router, "ai_generate", {"operation", "tone"}, not_available<std::string, std::string>());
  bind_task(router, "ai_operations", not_available<>());
  bind_now(router, "ai_panel_state", not_available<>());
  bind_task(router, "cloud_history_set", {"on"}, not_available<bool>());
  bind_now(router, "remote_config", not_available<>());
  bind_now(router, "remote_strings", not_available<>());
  bind_now(router, "sync_status", not_available<>());
  bind_task(router, "update_check", not_available<>());
  bind_task(router, "update_install", not_available<>());
  bind_now(router, "update_status", not_available<>());
}

}  // namespace

desktop::CommandRouter make_command_router(CommandPorts ports) {
  desktop::CommandRouter router;
  register_pending_commands(router);
  commands::system::register_system_commands(router, ports.system);
  commands::register_settings_commands(router, ports.configure_session, ports.send_preferences);
  commands::register_history_commands(router);
  commands::register_usage_commands(router);
  commands::shortcuts::register_shortcut_commands(router);
  commands::auth::register_auth_commands(router);
  commands::web::register_web_commands(router, ports.remote_links);
  commands::register_speech_commands(router, {.mic = ports.mic, .clock = ports.clock, .emitter = app_emitter});
  return router;
}

}  // namespace tv
