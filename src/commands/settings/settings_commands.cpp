#include "commands/settings/settings_commands.hpp"

#include "db/error.hpp"
#include "desktop/command_binder.hpp"
#include "settings/store.hpp"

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
  runtime::AsyncMutex::Guard writing = co_await local.settings_writer.lock();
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

runtime::Task<std::expected<void, std::string>> save_shortcut_texts(state::Local& local, std::string basic,
                                                                    std::string ai) {
  runtime::AsyncMutex::Guard writing = co_await local.settings_writer.lock();
  settings::Settings next = local.settings.get();
  next.basic_shortcut = std::move(basic);
  next.ai_shortcut = std::move(ai);
  std::expected<void, db::DbError> saved = co_await settings::save_settings(local.db, next);
  if (!saved) co_return std::unexpected(db::db_error_text(saved.error()));
  local.settings.set(std::move(next));
  co_return std::expected<void, std::string>{};
}

void register_settings_commands(desktop::CommandRouter& router, ConfigureSession configure_session,
                                SendPreferences send_preferences) {
  desktop::bind_now(router, "settings_get", {"local"}, settings_get);
  desktop::bind_task(router, "settings_update", {"local", "settings"},
                     [configure_session, send_preferences](state::Local& local, settings::Settings requested) {
                       return settings_update(local, std::move(requested), configure_session, send_preferences);
                     });
}

}  // namespace tv::commands
