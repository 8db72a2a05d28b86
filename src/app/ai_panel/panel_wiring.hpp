#pragma once
// The AI panel in the running program: the parts set-up makes once for it,
// and "ai_finish" bound to them and to the application's windows.
#include "ai/choice.hpp"
#include "app/ai_panel/finish.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "app/dictation/finishing_work.hpp"
#include "app/dictation/keep.hpp"
#include "desktop/app.hpp"
#include "display_session/display_session.hpp"
#include "injector/injector.hpp"
#include "remote/preferences_json.hpp"
#include "x11/focus_return.hpp"

#include <functional>
#include <memory>

namespace tv::app::ai_panel {

struct PanelParts {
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
  dictation::KeepParts keep;
  // The picked operation is remembered in the synced preferences.
  remote::SendPreferences send_preferences;
};

// The return of the focus to the window the panel took it from: none without
// X, and none in a Wayland session, where the compositor gives the focus back
// itself when our windows hide (an X11 focus call could only reach an
// Xwayland window there).
std::shared_ptr<x11::FocusReturn> panel_focus_return(const display_session::DisplaySession& display);

// "ai_finish" with the user's choice; done once every step is.
using PanelFinish = std::function<runtime::Task<void>(tv::ai::PanelChoice)>;

// The finish bound once to the application's windows and the panel's parts:
// the command and the panel window's close button both run this one.
PanelFinish make_panel_finish(std::weak_ptr<desktop::App> app, const PanelParts& panel);

// A close request on the panel window: the finish with nothing chosen, as a
// task of the application.
std::function<void(desktop::App&)> close_panel_request(PanelFinish finish);

}  // namespace tv::app::ai_panel
