#include "app/dictation/shortcut_status.hpp"

#include "commands/shortcuts/shortcuts_commands.hpp"

namespace tv::app::dictation {

keyboard::TapStatusCallback on_tap_status(std::shared_ptr<const Later<keyboard::Shortcuts>> shortcuts,
                                          std::shared_ptr<events::Emitter> events) {
  return [shortcuts = std::move(shortcuts), events = std::move(events)] {
    if (auto made = shortcuts->get()) commands::shortcuts::emit_shortcuts_changed(*events, made->status());
  };
}

}  // namespace tv::app::dictation
