/*
 * Decides whether a window may invoke a command, using a table fixed at compile time.
 * check_command compares the caller's origin, asks granted_windows for the labels of the command's
 * row and looks for the caller's label among them. The list behind app_commands is derived from
 * the same table, so a new row reaches both the check and the list.
 */
#include "config/acl.hpp"

#include "config/app_context.hpp"

#include <algorithm>
#include <array>

namespace tv::config {

namespace {

constexpr auto all_windows = std::to_array({main_window, overlay_window, ai_panel_window});
constexpr auto main_only = std::to_array({main_window});
constexpr auto main_and_panel = std::to_array({main_window, ai_panel_window});
// The overlay reads the shortcut status to know whether Escape cancels.
constexpr auto main_and_overlay = std::to_array({main_window, overlay_window});

// Owns nothing: `windows` views one of the label arrays above, which live as long as the program.
struct Grant {
  std::string_view command;
  std::span<const std::string_view> windows;
};

// Sorted by command name.
constexpr auto grants = std::to_array<Grant>({
    {"accessibility_request", main_only},
    {"accessibility_status", main_only},
    {"ai_finish", main_and_panel},
    {"ai_generate", main_and_panel},
    {"ai_operations", main_and_panel},
    {"ai_panel_state", main_and_panel},
    {desktop::cmd_app_version, all_windows},
    {"auth_login", main_only},
    {"auth_logout", main_only},
    {"auth_status", main_only},
    {"autostart_get", main_only},
    {"autostart_set", main_only},
    {"cloud_history_set", main_only},
    {"copy_to_clipboard", main_only},
    {desktop::cmd_listen, all_windows},
    {desktop::cmd_unlisten, all_windows},
    {"history_delete", main_only},
    {"history_list", main_only},
    {"history_update", main_only},
    {"mic_check", main_only},
    {"open_mic_settings", main_only},
    {"open_page", main_only},
    {"open_web", main_only},
    {"remote_config", main_only},
    {"remote_strings", all_windows},
    {"settings_get", main_only},
    {"settings_update", main_only},
    {"shortcut_set", main_only},
    {"shortcuts_get", main_and_overlay},
    {"shortcuts_page_focus", main_only},
    {"shortcuts_page_key", main_only},
    {"shortcuts_pause", main_only},
    {"speech_test_start", main_only},
    {"speech_test_stop", main_only},
    {"sync_status", main_only},
    {"typing_pastes", main_only},
    {"update_check", main_only},
    {"update_install", main_only},
    {"update_status", main_only},
    {"usage_state", main_only},
});

// The strict comparison also rejects duplicates, so a command cannot have two rows. Rows named by
// a desktop:: constant are placed by the constant's value, so changing that value can stop the
// build here.
constexpr bool sorted() {
  for (size_t i = 1; i < grants.size(); ++i) {
    if (!(grants[i - 1].command < grants[i].command)) return false;
  }
  return true;
}
static_assert(sorted(), "the grant table is searched by bisection");

// The framework's own commands ("event|listen") carry a '|'.
constexpr bool is_app_command(std::string_view command) { return command.find('|') == std::string_view::npos; }

// An array's length must be a constant, so one pass counts and a second fills. Both must use the
// same predicate, or `out` would overflow or end in empty names.
constexpr auto make_app_commands() {
  constexpr auto count = std::ranges::count_if(grants, [](const Grant& g) { return is_app_command(g.command); });
  std::array<std::string_view, count> out{};
  size_t n = 0;
  for (const auto& g : grants) {
    if (is_app_command(g.command)) out[n++] = g.command;
  }
  return out;
}
constexpr auto app_command_list = make_app_commands();

}  // namespace

std::span<const std::string_view> app_commands() { return app_command_list; }

std::span<const std::string_view> granted_windows(std::string_view command) {
  auto it = std::lower_bound(grants.begin(), grants.end(), command,
                             [](const Grant& g, std::string_view c) { return g.command < c; });
  // The search yields the first row not below the command, which may be a neighbour: "ai_foo"
  // lands on "ai_generate". Without the equality test it would inherit that row's windows.
  if (it == grants.end() || it->command != command) return {};
  return it->windows;
}

std::expected<void, std::string> check_command(std::string_view command, const Caller& caller) {
  // A granted window showing a page from another origin is still refused. An unknown command has
  // an empty span and ends in the same refusal.
  if (caller.origin == asset_origin) {
    auto windows = granted_windows(command);
    if (std::find(windows.begin(), windows.end(), caller.window_label) != windows.end()) return {};
  }
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace tv::config
