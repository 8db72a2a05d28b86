#pragma once
// The injector of the session the program runs in: the Wayland one where the
// compositor answers, else the X11 one as on an X11 desktop.
#include "desktop/app.hpp"
#include "display_session/display_session.hpp"
#include "injector/system_injector.hpp"

#include <filesystem>
#include <memory>

namespace tv::x11 {
class PostedKeys;
}

namespace tv::app::dictation {

struct InjectorChoice {
  std::shared_ptr<injector::SystemInjector> injector;
  // Type mode pastes: characters outside the keyboard layout would be dropped.
  bool typing_pastes = false;
};

// `posted` tells the X11 keyboard tap which keys are ours; `data_dir` keeps
// what lets the desktop's RemoteDesktop portal start again without asking;
// `app`'s windows are never pasted into, but for the main window, whose
// onboarding takes a first dictation.
InjectorChoice make_injector(const display_session::DisplaySession& display,
                             std::shared_ptr<x11::PostedKeys> posted, const std::filesystem::path& data_dir,
                             std::weak_ptr<desktop::App> app);

}  // namespace tv::app::dictation
