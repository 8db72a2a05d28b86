#pragma once
// The injector of a Wayland session. Native Wayland applications take neither
// XTest keys nor (on most desktops) a clipboard set without the focus, so:
// the clipboard through wlr data-control where the compositor offers it (KDE,
// wlroots), else the X11 CLIPBOARD over Xwayland (which mutter passes on to
// Wayland applications); keys through the virtual-keyboard protocol where
// offered (wlroots), else through the RemoteDesktop portal.

#include "injector/system_injector.hpp"

#include <functional>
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
// `portal_keys` opens the keys of a compositor without a virtual keyboard
// (the RemoteDesktop portal); null where there are none.
std::optional<WaylandInjector> make_wayland_injector(std::function<std::unique_ptr<KeySender>()> portal_keys,
                                                     InjectTimings timings = {},
                                                     std::function<bool()> focus_is_ours = {});

// Whether the compositor of the session offers applications a virtual keyboard.
bool offers_virtual_keyboard();

}  // namespace tv::injector::wayland
