/*
 * Builds one JSON object from a status snapshot; the change event carries that same object, so
 * both share a single layout.
 */
#include "keyboard/status_json.hpp"

#include "config/events.hpp"

namespace tv::keyboard {
namespace {

nlohmann::ordered_json one(const ShortcutStatus& status) {
  return {{"accelerator", status.accelerator}, {"registered", status.registered}};
}

}  // namespace

nlohmann::ordered_json shortcuts_status_json(const ShortcutsStatus& status) {
  // The source goes out as its name, not its enum number, and ordered_json keeps the keys in this
  // order.
  return {{"basic", one(status.basic)},
          {"ai", one(status.ai)},
          {"source", std::string(shortcut_source_name(status.source))},
          {"escapeCancels", status.escape_cancels}};
}

void emit_shortcuts_changed(events::Emitter& emitter, const ShortcutsStatus& status) {
  emitter.emit(config::events::shortcuts_changed, shortcuts_status_json(status));
}

}  // namespace tv::keyboard
