#include "app/dictation/shortcut_status.hpp"

#include "commands/shortcuts/shortcuts_commands.hpp"
#include "keyboard/shortcuts.hpp"

namespace tv::app::dictation {

keyboard::TapStatusCallback on_tap_status(std::weak_ptr<desktop::App> app,
                                          std::shared_ptr<events::Emitter> events) {
  return [app = std::move(app), events = std::move(events)] {
    auto held = app.lock();
    if (!held) return;
    if (auto shortcuts = held->try_state<keyboard::Shortcuts>())
      commands::shortcuts::emit_shortcuts_changed(*events, shortcuts->status());
  };
}

}  // namespace tv::app::dictation
