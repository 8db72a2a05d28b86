#include "app/dictation/injector_choice.hpp"

#include "injector/wayland/wayland_injector.hpp"

// Last: the X11 headers behind it define macros (Status, None) that clash with ours.
#include "injector/x11/system_injector.hpp"

namespace tv::app::dictation {

InjectorChoice make_injector(const display_session::DisplaySession& display,
                             std::shared_ptr<x11::PostedKeys> posted) {
  if (display.wayland()) {
    if (auto wayland = injector::wayland::make_wayland_injector()) {
      return {wayland->injector, wayland->typing_pastes};
    }
  }
  return {injector::x11::make_system_injector(std::move(posted))};
}

}  // namespace tv::app::dictation
