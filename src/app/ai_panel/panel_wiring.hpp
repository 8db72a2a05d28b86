#pragma once
// The AI panel in the running program: its shared state, the platform parts
// its finish uses, and the ports of "ai_finish" bound to them.
#include "app/ai_panel/finish.hpp"
#include "auth/auth_manager.hpp"
#include "commands/settings/settings_commands.hpp"
#include "desktop/app.hpp"
#include "display_session/display_session.hpp"
#include "events/emitter.hpp"
#include "injector/injector.hpp"
#include "state/local.hpp"

#include <memory>

namespace tv::app::ai_panel {

// The panel's state, with no session.
void register_panel_state(desktop::App& app);

// The dictation session's injector (owner of the clipboard) and the return
// of the focus to the window the panel took it from: none without X, and
// none in a Wayland session, where the compositor gives the focus back
// itself when our windows hide (an X11 focus call could only reach an
// Xwayland window there).
void register_finish_platform(desktop::App& app, std::shared_ptr<injector::Injector> injector,
                              const display_session::DisplaySession& display);

// "ai_finish"'s ports on the application: its windows, the overlay, the
// registered injector and focus return, the runtime's blocking pool, the
// usage count, the analytics queue and the preferences sender.
FinishPorts finish_ports(desktop::App& app, std::shared_ptr<state::Local> local,
                         std::shared_ptr<auth::AuthManager> auth, std::shared_ptr<events::Emitter> events,
                         commands::SendPreferences send_preferences);

}  // namespace tv::app::ai_panel
