/*
 * Builds a callback that looks in the slot at each report and sends the status of that moment; a
 * report before the slot is filled is dropped, not queued.
 */
#include "app/dictation/shortcut_status.hpp"

#include "keyboard/status_json.hpp"

namespace tv::app::dictation {

keyboard::TapStatusCallback on_tap_status(std::shared_ptr<const ShortcutsSlot> shortcuts,
                                          std::shared_ptr<events::Emitter> events) {
  return [shortcuts = std::move(shortcuts), events = std::move(events)] {
    if (const auto* made = shortcuts->get()) keyboard::emit_shortcuts_changed(*events, (*made)->status());
  };
}

}  // namespace tv::app::dictation
