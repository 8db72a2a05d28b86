#include "commands/settings/settings_commands.hpp"

#include "desktop/command_binder.hpp"
#include "state/settings_update.hpp"

namespace tv::desktop {
template <>
struct ArgReader<settings::Settings> {
  static std::expected<settings::Settings, std::string> read(const json::Document& doc, const json::Json& value) {
    return settings::settings_from_json(doc, value);
  }
};
}  // namespace tv::desktop

namespace tv::commands {

json::Json settings_get(const state::Local& local) { return settings::settings_to_json(local.settings.get()); }

runtime::Task<std::expected<json::Json, std::string>> settings_update(state::Local& local,
                                                                      settings::Settings requested,
                                                                      ConfigureSession configure_session,
                                                                      SendPreferences send_preferences) {
  state::SettingsUpdate update{
      .change = [&requested](const settings::Settings& current) -> std::optional<settings::Settings> {
        settings::Settings next = std::move(requested);
        // The shortcuts have their own command, which also rebinds them.
        next.basic_shortcut = current.basic_shortcut;
        next.ai_shortcut = current.ai_shortcut;
        return next;
      },
      .after_set =
          [&](const state::SettingsChange& change) {
            configure_session(change.next);
            send_preferences(remote::preferences_patch(change.next, change.previous));
          },
  };
  auto updated = co_await state::update_settings(local, std::move(update));
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  co_return settings::settings_to_json((*updated)->next);
}

std::expected<void, std::string> register_settings_commands(desktop::CommandRouter& router, SettingsParts parts) {
  auto required = desktop::require_parts("settings", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "settings_get", [local = parts.local] { return settings_get(*local); });
  desktop::bind_task(router, "settings_update", {"settings"}, [parts](settings::Settings requested) {
    return settings_update(*parts.local, std::move(requested), parts.configure_session, parts.send_preferences);
  });
  return {};
}

}  // namespace tv::commands
