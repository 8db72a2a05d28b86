#pragma once
// The AI panel in the running program: its shared state, the platform parts
// its finish uses, and the ports of "ai_finish" bound to them.
#include "app/ai_panel/finish.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "app/dictation/finishing_work.hpp"
#include "app/dictation/keep.hpp"
#include "commands/settings/settings_commands.hpp"
#include "desktop/app.hpp"
#include "display_session/display_session.hpp"
#include "events/emitter.hpp"
#include "injector/injector.hpp"
#include "state/local.hpp"
#include "x11/focus_return.hpp"

#include <memory>

namespace tv::app::ai_panel {

// What set-up makes once for the panel.
struct PanelPorts {
  std::shared_ptr<tv::ai::PanelState> state;
  // The dictation session's injector, owner of the clipboard.
  std::shared_ptr<injector::Injector> injector;
  // Gives the focus back to the window the panel took it from; none where
  // the platform does it itself.
  std::shared_ptr<x11::FocusReturn> focus;
  runtime::BlockingPool* blocking = nullptr;
  // Holds an update back while the pick is being kept.
  std::shared_ptr<dictation::FinishingWork> work;
  // Shows a refused insertion as the session shows its refusals.
  std::shared_ptr<dictation::AppUiPort> overlay;
  // Keeps the dictation as a basic one is kept.
  dictation::KeepPorts keep;
};

// The return of the focus to the window the panel took it from: none without
// X, and none in a Wayland session, where the compositor gives the focus back
// itself when our windows hide (an X11 focus call could only reach an
// Xwayland window there).
std::shared_ptr<x11::FocusReturn> panel_focus_return(const display_session::DisplaySession& display);

// "ai_finish" with `choice`, over the application's windows, the panel's
// parts and the preferences sender.
runtime::Task<void> finish_panel(desktop::App& app, const PanelPorts& panel,
                                 commands::SendPreferences send_preferences, tv::ai::PanelChoice choice);

}  // namespace tv::app::ai_panel
