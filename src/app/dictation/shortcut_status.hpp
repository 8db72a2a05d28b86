#pragma once
// The shortcuts' status as the pages see it.
#include "desktop/app.hpp"
#include "events/emitter.hpp"
#include "keyboard/keyboard_state.hpp"

#include <memory>

namespace tv::app::dictation {

// Tells the pages the shortcuts' status once `Shortcuts` is registered.
keyboard::TapStatusCallback on_tap_status(std::weak_ptr<desktop::App> app, std::shared_ptr<events::Emitter> events);

}  // namespace tv::app::dictation
