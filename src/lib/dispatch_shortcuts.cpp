// The shortcut commands of the settings page.
#include "commands/settings/settings_commands.hpp"
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "lib/dispatch_areas.hpp"
#include "state/local.hpp"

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
}  // namespace tv::desktop

namespace tv::dispatch {

namespace {

namespace sc = commands::shortcuts;
using ShortcutsPtr = std::shared_ptr<keyboard::Shortcuts>;

std::expected<keyboard::ShortcutAction, std::string> read_action(const Invocation& inv) {
  auto text = desktop::read_arg<std::string>(inv, "action");
  if (!text) return std::unexpected(text.error());
  auto action = keyboard::parse_shortcut_action(*text);
  if (!action) {
    return std::unexpected(desktop::invalid_arg_text(
        inv.command, "action", fmt::format("unknown variant `{}`, expected `basic` or `ai`", *text)));
  }
  return *action;
}

Task<Reply> shortcut_set(std::shared_ptr<App> app, Invocation inv) {
  auto shortcuts = desktop::read_state<keyboard::Shortcuts>(*app, inv, "shortcuts");
  if (!shortcuts) co_return std::unexpected(shortcuts.error());
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto action = read_action(inv);
  if (!action) co_return std::unexpected(action.error());
  auto accelerator = desktop::read_arg<std::string>(inv, "accelerator");
  if (!accelerator) co_return std::unexpected(accelerator.error());

  ShortcutsPtr held = std::move(*shortcuts);
  std::shared_ptr<state::Local> store = std::move(*local);
  sc::SaveShortcuts save = [store](std::string basic, std::string ai) {
    return commands::save_shortcut_texts(*store, std::move(basic), std::move(ai));
  };
  keyboard::ShortcutAction which = *action;
  std::string text = std::move(*accelerator);
  std::expected<sc::Json, std::string> status = co_await sc::shortcut_set(*held, *app, save, which, std::move(text));
  co_return reply_of(std::move(status));
}

}  // namespace

void add_shortcut_commands(desktop::CommandRouter& router) {
  router.now("shortcuts_get", [](App& app, const Invocation& inv) -> Reply {
    auto shortcuts = desktop::read_state<keyboard::Shortcuts>(app, inv, "shortcuts");
    if (!shortcuts) return std::unexpected(shortcuts.error());
    return sc::shortcuts_get(**shortcuts);
  });
  router.now("shortcuts_pause", [](App& app, const Invocation& inv) -> Reply {
    auto shortcuts = desktop::read_state<keyboard::Shortcuts>(app, inv, "shortcuts");
    if (!shortcuts) return std::unexpected(shortcuts.error());
    auto paused = desktop::read_arg<bool>(inv, "paused");
    if (!paused) return std::unexpected(paused.error());
    return sc::shortcuts_pause(**shortcuts, app, *paused);
  });
  router.task("shortcut_set", shortcut_set);
  // Accepted and answered here; the keyboard tap sees the page's keys itself.
  router.now("shortcuts_page_key", [](App& app, const Invocation& inv) -> Reply {
    auto shortcuts = desktop::read_state<keyboard::Shortcuts>(app, inv, "shortcuts");
    if (!shortcuts) return std::unexpected(shortcuts.error());
    auto key = desktop::read_arg<sc::PageKey>(inv, "key");
    if (!key) return std::unexpected(key.error());
    return sc::shortcuts_page_key(*key);
  });
  router.now("shortcuts_page_focus", [](App& app, const Invocation& inv) -> Reply {
    auto shortcuts = desktop::read_state<keyboard::Shortcuts>(app, inv, "shortcuts");
    if (!shortcuts) return std::unexpected(shortcuts.error());
    auto focused = desktop::read_arg<bool>(inv, "focused");
    if (!focused) return std::unexpected(focused.error());
    return sc::shortcuts_page_focus(*focused);
  });
}

}  // namespace tv::dispatch
