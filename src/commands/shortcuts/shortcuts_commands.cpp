#include "commands/shortcuts/shortcuts_commands.hpp"

#include "desktop/command_binder.hpp"
#include "keyboard/status_json.hpp"
#include "state/settings_update.hpp"

#include <fmt/format.h>

namespace tv::desktop {
// The key object of shortcuts_page_key: the six members in the order vk,
// down, ctrl, alt, shift, meta; the first missing or mistyped one is named.
template <>
struct ArgReader<commands::shortcuts::PageKey> {
  static std::expected<commands::shortcuts::PageKey, std::string> read(const json::Json& value) {
    if (!value.is_object()) return std::unexpected(ArgReader<json::Json>::read(value).error());
    commands::shortcuts::PageKey key;
    auto vk = read_field<std::uint32_t>(value, "vk");
    if (!vk) return std::unexpected(std::move(vk.error()));
    key.vk = *vk;
    const std::pair<const char*, bool*> flags[] = {
        {"down", &key.down}, {"ctrl", &key.ctrl}, {"alt", &key.alt}, {"shift", &key.shift}, {"meta", &key.meta}};
    for (const auto& [name, field] : flags) {
      auto flag = read_field<bool>(value, name);
      if (!flag) return std::unexpected(std::move(flag.error()));
      *field = *flag;
    }
    return key;
  }
};

template <>
struct ArgReader<keyboard::ShortcutAction> {
  static std::expected<keyboard::ShortcutAction, std::string> read(const json::Json& value) {
    auto text = ArgReader<std::string>::read(value);
    if (!text) return std::unexpected(std::move(text.error()));
    auto action = keyboard::parse_shortcut_action(*text);
    if (!action) return std::unexpected(fmt::format("unknown variant `{}`, expected `basic` or `ai`", *text));
    return *action;
  }
};
}  // namespace tv::desktop

namespace tv::commands::shortcuts {

using keyboard::emit_shortcuts_changed;
using keyboard::shortcuts_status_json;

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
                                                             events::Emitter& emitter, SaveShortcuts save,
                                                             keyboard::ShortcutAction action,
                                                             std::string accelerator) {
  const auto [basic_before, ai_before] = shortcuts.accelerators();
  const keyboard::Accelerator previous = action == keyboard::ShortcutAction::basic ? basic_before : ai_before;
  auto bound = bind_shortcut(shortcuts, action, accelerator);
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  const keyboard::ShortcutsStatus status = std::move(*bound);
  std::string basic = status.basic.accelerator;
  std::string ai = status.ai.accelerator;
  std::expected<void, std::string> saved = co_await save(std::move(basic), std::move(ai));
  if (!saved) {
    // The store kept the old text: the old chord is put back, so the chord
    // that works is the one the settings hold and the one a restart binds.
    // It was bound beside the same other chord a moment ago, so the rebinding
    // cannot be refused as a duplicate.
    (void)shortcuts.rebind(action, previous);
    co_return std::unexpected(std::move(saved.error()));
  }
  emit_shortcuts_changed(emitter, status);
  co_return shortcuts_status_json(status);
}

runtime::Task<std::expected<void, std::string>> save_shortcut_texts(state::Local& local, std::string basic,
                                                                    std::string ai) {
  state::SettingsUpdate update{
      .change = [&](const settings::Settings& current) -> std::optional<settings::Settings> {
        settings::Settings next = current;
        next.basic_shortcut = std::move(basic);
        next.ai_shortcut = std::move(ai);
        return next;
      },
  };
  auto updated = co_await state::update_settings(local, std::move(update));
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  co_return std::expected<void, std::string>{};
}

Json shortcuts_page_key(const PageKey&) { return nullptr; }
Json shortcuts_page_focus(bool) { return nullptr; }

std::expected<void, std::string> register_shortcut_commands(desktop::CommandRouter& router, ShortcutParts parts) {
  using desktop::App;
  auto required = desktop::require_parts("shortcut", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "shortcuts_get", [shortcuts = parts.shortcuts] { return shortcuts_get(*shortcuts); });
  desktop::bind_now(router, "shortcuts_pause", {"paused"}, [shortcuts = parts.shortcuts](App& app, bool paused) {
    return shortcuts_pause(*shortcuts, app, paused);
  });
  desktop::bind_task(router, "shortcut_set", {"action", "accelerator"},
                     [parts](App& app, keyboard::ShortcutAction action, std::string accelerator) {
                       SaveShortcuts save = [local = parts.local](std::string basic, std::string ai) {
                         return save_shortcut_texts(*local, std::move(basic), std::move(ai));
                       };
                       return shortcut_set(*parts.shortcuts, app, std::move(save), action, std::move(accelerator));
                     });
  // Accepted and answered here; the keyboard tap sees the page's keys itself.
  desktop::bind_now(router, "shortcuts_page_key", {"key"}, [](PageKey key) { return shortcuts_page_key(key); });
  desktop::bind_now(router, "shortcuts_page_focus", {"focused"}, shortcuts_page_focus);
  return {};
}

}  // namespace tv::commands::shortcuts
