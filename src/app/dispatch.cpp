/*
 * Fills one command router by passing it through each area's registration function in turn, then
 * returns it. The system, settings, web, speech and AI areas also receive values picked from the
 * ports, while the other areas get the router alone. Adding an area means one more registration
 * call here, plus a port if its handlers need something from outside.
 */
#include "app/dispatch.hpp"

#include "commands/ai/ai_commands.hpp"
#include "commands/auth/auth_commands.hpp"
#include "commands/history/history_commands.hpp"
#include "commands/remote/remote_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "commands/speech/speech_commands.hpp"
#include "commands/sync/sync_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "commands/updates/update_commands.hpp"
#include "commands/usage/usage_commands.hpp"
#include "commands/web/web_commands.hpp"
#include "desktop/command_binder.hpp"
#include "desktop/app_emitter.hpp"
#include "app/ai_panel/panel_wiring.hpp"

namespace tv {

desktop::CommandRouter make_command_router(CommandPorts ports) {
  desktop::CommandRouter router;
  commands::system::register_system_commands(router, ports.system);
  commands::register_settings_commands(router, ports.configure_session, ports.send_preferences);
  commands::register_history_commands(router);
  commands::register_usage_commands(router);
  commands::shortcuts::register_shortcut_commands(router);
  commands::auth::register_auth_commands(router);
  commands::web::register_web_commands(router, ports.remote_links);
  commands::remote::register_remote_commands(router);
  commands::sync::register_sync_commands(router);
  commands::register_speech_commands(router,
                                     {.mic = ports.mic, .clock = ports.clock, .emitter = desktop::app_emitter});
  // The finish port is moved out, which is fine because the ports were taken by value and nothing
  // below reads them. A later registration that needs this port would have to come before this
  // call.
  commands::ai::register_ai_commands(
      router, {.emitter = desktop::app_emitter, .clock = ports.clock, .finish = std::move(ports.ai_finish)});
  commands::updates::register_update_commands(router);
  return router;
}

}  // namespace tv
