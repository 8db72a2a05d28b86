#include "commands/settings/settings_commands.hpp"

#include "db/error.hpp"
#include "settings/store.hpp"

namespace tv::commands {

json::Json settings_get(const state::Local& local) {
  return settings::settings_to_json(local.settings.get());
}

runtime::Task<std::expected<json::Json, std::string>> settings_update(
    state::Local& local, settings::Settings requested, ConfigureSession configure_session,
    SendPreferences send_preferences) {
  const settings::Settings previous = local.settings.get();
  settings::Settings next = std::move(requested);
  next.basic_shortcut = previous.basic_shortcut;
  next.ai_shortcut = previous.ai_shortcut;

  if (auto saved = co_await settings::save_settings(local.db, next); !saved) {
    co_return std::unexpected(db::db_error_text(saved.error()));
  }
  local.settings.set(next);
  configure_session(next);
  send_preferences(remote::preferences_patch(next, previous));
  co_return settings::settings_to_json(next);
}

}  // namespace tv::commands
