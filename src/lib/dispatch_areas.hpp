#pragma once
// The dispatcher's commands by area, added to one router.
#include "desktop/args.hpp"
#include "desktop/command_router.hpp"
#include "lib/command_ports.hpp"

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tv::dispatch {

using desktop::App;
using desktop::Invocation;
using desktop::Reply;
using runtime::Task;

// settings_get, settings_update, history_list, history_update, history_delete.
void add_store_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports);
// shortcuts_get, shortcuts_pause, shortcut_set, shortcuts_page_key, shortcuts_page_focus.
void add_shortcut_commands(desktop::CommandRouter& router);
// auth_status, auth_login, auth_logout, open_web, open_page.
void add_account_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports);
// mic_check, speech_test_start, speech_test_stop.
void add_speech_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports);
// ai_panel_state, ai_operations, ai_generate, ai_finish.
void add_ai_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports);

// The reply of a handler that gives nothing back.
inline Reply null_or(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// The reply of a handler that gives back a value (JSON or a plain value).
template <class T>
Reply reply_of(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace tv::dispatch
