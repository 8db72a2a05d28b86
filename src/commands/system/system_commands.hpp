#pragma once
// The small operating-system commands of the pages: clipboard, the
// Accessibility trust check, the desktop's settings panes, start at login and
// whether typing works here.
#include "desktop/app.hpp"
#include "desktop/autostart.hpp"
#include "desktop/command_router.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tv::commands::system {

enum class SettingsPane { accessibility, microphone };

// What the commands need of the platform, bound by the program's set-up.
struct SystemParts {
  std::function<std::expected<void, std::string>(std::string_view text)> set_clipboard_text;
  std::function<bool()> accessibility_trusted;
  // Asks to be trusted (shows a prompt where the platform has one).
  std::function<void()> request_accessibility;
  std::function<std::expected<void, std::string>(SettingsPane)> open_settings_pane;
  // Type mode pastes instead: characters outside the keyboard layout would be dropped.
  std::function<bool()> typing_pastes;
  // Start at login; none when it could not be set up (its commands say so),
  // the one member that may be missing.
  std::shared_ptr<desktop::Autostart> autostart;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<SystemParts>({{"set_clipboard_text", set_clipboard_text},
                                               {"accessibility_trusted", accessibility_trusted},
                                               {"request_accessibility", request_accessibility},
                                               {"open_settings_pane", open_settings_pane},
                                               {"typing_pastes", typing_pastes},
                                               {"autostart", autostart, desktop::Need::optional}});
  }
};

// copy_to_clipboard, accessibility_status, accessibility_request,
// open_mic_settings, autostart_get, autostart_set, typing_pastes.
std::expected<void, std::string> register_system_commands(desktop::CommandRouter& router, SystemParts parts);

// The command line that opens a settings pane with the desktop's settings
// tool, given where programs are found; none when no known tool is there.
std::optional<std::vector<std::string>> settings_pane_command(
    SettingsPane pane, const std::function<bool(std::string_view program)>& installed);
std::expected<void, std::string> open_settings_pane(SettingsPane pane);

}  // namespace tv::commands::system
