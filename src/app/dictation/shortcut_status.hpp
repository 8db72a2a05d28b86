#pragma once
// The shortcuts' status as the pages see it.
#include "app/dictation/key_input.hpp"
#include "events/emitter.hpp"
#include "keyboard/shortcuts.hpp"

#include <memory>

namespace tv::app::dictation {

// Tells the pages the shortcuts' status once set-up has made them; the
// keyboard layer reports before that, while the shortcuts are being made.
keyboard::TapStatusCallback on_tap_status(std::shared_ptr<const ShortcutsSlot> shortcuts,
                                          std::shared_ptr<events::Emitter> events);

}  // namespace tv::app::dictation
