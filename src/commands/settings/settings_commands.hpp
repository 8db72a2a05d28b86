#pragma once
// "settings_get" and "settings_update", and the save of the shortcut command.

#include "desktop/command_router.hpp"
#include "remote/preferences_json.hpp"
#include "state/local.hpp"

#include "json/read.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tv::commands {

// Hands the stored settings to the dictation session; never waits.
using ConfigureSession = std::function<void(const settings::Settings&)>;
using tv::remote::SendPreferences;

// The record held in `Local`.
json::Json settings_get(const state::Local& local);

// Stores `requested` (with the shortcuts kept from the record held in
// `Local`: they change only through their own command), replaces the record
// in memory, configures the session and sends the preferences patch, also an
// empty one. Replies the stored record; rejects with the database error's text,
// changing nothing. `local` must outlive the call.
runtime::Task<std::expected<json::Json, std::string>> settings_update(state::Local& local,
                                                                      settings::Settings requested,
                                                                      ConfigureSession configure_session,
                                                                      SendPreferences send_preferences);

struct SettingsParts {
  std::shared_ptr<state::Local> local;
  ConfigureSession configure_session;
  SendPreferences send_preferences;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<SettingsParts>(
        {{"local", local}, {"configure_session", configure_session}, {"send_preferences", send_preferences}});
  }
};

// settings_get, settings_update.
std::expected<void, std::string> register_settings_commands(desktop::CommandRouter& router, SettingsParts parts);

}  // namespace tv::commands
