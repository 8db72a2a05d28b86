#pragma once
// The injector of a Wayland session. Native Wayland applications take neither
// XTest keys nor (on most desktops) a clipboard set without the focus, so:
// the clipboard through wlr data-control where the compositor offers it (KDE,
// wlroots), else the X11 CLIPBOARD over Xwayland (which mutter passes on to
// Wayland applications); keys through the virtual-keyboard protocol where
// offered (wlroots), else through the RemoteDesktop portal.

#include "injector/system_injector.hpp"

#include <memory>
#include <optional>

namespace tv::injector::wayland {

struct WaylandInjector {
  std::shared_ptr<SystemInjector> injector;
  // No virtual keyboard: keys go through a channel that drops characters
  // outside the keyboard layout, so type mode pastes.
  bool typing_pastes = false;
};

// None when no compositor answers: the session is not a Wayland one after all.
std::optional<WaylandInjector> make_wayland_injector(InjectTimings timings = {});

}  // namespace tv::injector::wayland
