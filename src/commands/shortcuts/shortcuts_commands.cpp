#include "commands/shortcuts/shortcuts_commands.hpp"

namespace tv::commands::shortcuts {
namespace {

Json one(const keyboard::ShortcutStatus& status) {
  return Json{{"accelerator", status.accelerator}, {"registered", status.registered}};
}

}  // namespace

Json shortcuts_status_json(const keyboard::ShortcutsStatus& status) {
  return Json{{"basic", one(status.basic)}, {"ai", one(status.ai)}};
}

void emit_shortcuts_changed(events::Emitter& emitter, const keyboard::ShortcutsStatus& status) {
  emitter.emit(shortcuts_changed_event, shortcuts_status_json(status));
}

Json shortcuts_get(const keyboard::Shortcuts& shortcuts) { return shortcuts_status_json(shortcuts.status()); }

Json shortcuts_pause(keyboard::Shortcuts& shortcuts, events::Emitter& emitter, bool paused) {
  shortcuts.keyboard().set_paused(paused);
  const keyboard::ShortcutsStatus status = shortcuts.status();
  if (!paused) emit_shortcuts_changed(emitter, status);
  return shortcuts_status_json(status);
}

std::expected<keyboard::ShortcutsStatus, std::string> bind_shortcut(keyboard::Shortcuts& shortcuts,
                                                                    keyboard::ShortcutAction action,
                                                                    std::string_view accelerator) {
  auto parsed = keyboard::parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(std::string(keyboard::accelerator_error_code(parsed.error())));
  auto status = shortcuts.rebind(action, *parsed);
  if (!status) return std::unexpected(std::string(keyboard::accelerator_error_code(status.error())));
  return *status;
}

runtime::Task<std::expected<Json, std::string>> shortcut_set(keyboard::Shortcuts& shortcuts,
                                                            events::Emitter& emitter, const SaveShortcuts& save,
                                                            keyboard::ShortcutAction action,
                                                            std::string accelerator) {
  auto bound = bind_shortcut(shortcuts, action, accelerator);
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  const keyboard::ShortcutsStatus status = std::move(*bound);
  std::string basic = status.basic.accelerator;
  std::string ai = status.ai.accelerator;
  // Named arguments: GCC 12 mishandles temporaries inside a co_await expression.
  std::expected<void, std::string> saved = co_await save(std::move(basic), std::move(ai));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  emit_shortcuts_changed(emitter, status);
  co_return shortcuts_status_json(status);
}

Json shortcuts_page_key(const PageKey&) { return nullptr; }
Json shortcuts_page_focus(bool) { return nullptr; }

}  // namespace tv::commands::shortcuts
