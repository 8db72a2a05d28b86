/*
 * Gathers the parts structs of the command areas into one plain aggregate, so that a single value
 * can carry them. There is no logic here: the member types come from the areas' own headers, so a
 * new area needs its include and its member added together.
 */
#pragma once
// What each area of the pages' commands is made of, bound by set-up.
#include "commands/ai/ai_commands.hpp"
#include "commands/auth/auth_commands.hpp"
#include "commands/history/history_commands.hpp"
#include "commands/remote/remote_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "commands/speech/speech_commands.hpp"
#include "commands/sync/sync_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "commands/updates/update_commands.hpp"
#include "commands/usage/usage_commands.hpp"
#include "commands/web/web_commands.hpp"

namespace tv {

// Declaration order is also initialisation order, and designated initialisers must follow it.
struct CommandParts {
  commands::system::SystemParts system;
  commands::SettingsParts settings;
  commands::HistoryParts history;
  commands::UsageParts usage;
  commands::shortcuts::ShortcutParts shortcuts;
  commands::auth::AuthParts auth;
  commands::web::WebParts web;
  commands::remote::RemoteParts remote;
  commands::sync::SyncParts sync;
  commands::SpeechParts speech;
  commands::ai::AiParts ai;
  commands::updates::UpdateParts updates;
};

}  // namespace tv
