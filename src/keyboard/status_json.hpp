#pragma once
// The shortcuts' status as the pages see it, and its event.
#include "events/emitter.hpp"
#include "keyboard/shortcuts.hpp"

#include <nlohmann/json.hpp>

namespace tv::keyboard {

// {"basic":{"accelerator":…,"registered":…},"ai":{…},"source":…,"escapeCancels":…}
nlohmann::ordered_json shortcuts_status_json(const ShortcutsStatus& status);

// "shortcuts://changed" with the status to every window.
void emit_shortcuts_changed(events::Emitter& emitter, const ShortcutsStatus& status);

}  // namespace tv::keyboard
