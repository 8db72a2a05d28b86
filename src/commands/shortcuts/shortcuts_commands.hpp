#pragma once
// The settings page's shortcut commands: read the status, pause matching
// while a combination is recorded, bind and save a new accelerator.

#include "desktop/command_router.hpp"
#include "events/emitter.hpp"
#include "keyboard/shortcuts.hpp"
#include "runtime/task.hpp"
#include "state/local.hpp"
#include "desktop/required_parts.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tv::commands::shortcuts {

using Json = nlohmann::ordered_json;

// "shortcuts_get"
Json shortcuts_get(const keyboard::Shortcuts& shortcuts);

// "shortcuts_pause": resuming announces the status; pausing announces nothing.
Json shortcuts_pause(keyboard::Shortcuts& shortcuts, events::Emitter& emitter, bool paused);

// The binding half of "shortcut_set": parse, refuse a duplicate, bind and
// resume. Rejections are the pages' codes ("invalid", "needs-modifier",
// "needs-two", "reserved", "duplicate").
std::expected<keyboard::ShortcutsStatus, std::string> bind_shortcut(keyboard::Shortcuts& shortcuts,
                                                                    keyboard::ShortcutAction action,
                                                                    std::string_view accelerator);

// Writes the two canonical texts into the stored settings (basicShortcut,
// aiShortcut) and saves them; the error is the store's display text.
using SaveShortcuts =
    std::function<runtime::Task<std::expected<void, std::string>>(std::string basic, std::string ai)>;

// "shortcut_set": binds, saves, then announces and replies the new status.
// A failed save rejects with the store's text and puts the old binding back
// (matching stays resumed).
// The shortcut command's save: both texts (the canonical ones of the current
// bindings) are stored, then put into the record held in `Local`; a failed
// save changes nothing. The error is the store's display text. `local` must
// outlive the call.
runtime::Task<std::expected<void, std::string>> save_shortcut_texts(state::Local& local, std::string basic,
                                                                    std::string ai);

runtime::Task<std::expected<Json, std::string>> shortcut_set(keyboard::Shortcuts& shortcuts,
                                                             events::Emitter& emitter, SaveShortcuts save,
                                                             keyboard::ShortcutAction action,
                                                             std::string accelerator);

// The argument of "shortcuts_page_key"; every member is required.
struct PageKey {
  std::uint32_t vk = 0;
  bool down = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

// "shortcuts_page_key" and "shortcuts_page_focus": accepted, nothing to do
// here (the tap sees the page's keys itself); both reply null.
Json shortcuts_page_key(const PageKey& key);
Json shortcuts_page_focus(bool focused);

struct ShortcutParts {
  std::shared_ptr<keyboard::Shortcuts> shortcuts;
  // Where shortcut_set keeps the new accelerators.
  std::shared_ptr<state::Local> local;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<ShortcutParts>({{"shortcuts", shortcuts}, {"local", local}});
  }
};

// shortcuts_get, shortcuts_pause, shortcut_set, shortcuts_page_key,
// shortcuts_page_focus.
std::expected<void, std::string> register_shortcut_commands(desktop::CommandRouter& router, ShortcutParts parts);

}  // namespace tv::commands::shortcuts
