#include "commands/system/system_commands.hpp"

#include "desktop/command_binder.hpp"
#include "desktop/url_opener.hpp"
#include "log/log.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace tv::commands::system {

namespace {

const log::Target logger{"taviren_voice_lib::commands::system"};

const char* no_autostart = "start at login is not available";

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> settings_pane_command(
    SettingsPane pane, const std::function<bool(std::string_view program)>& installed) {
  struct Tool {
    std::string_view program;
    std::string_view accessibility;
    std::string_view microphone;
  };
  static constexpr Tool tools[] = {
      {"gnome-control-center", "universal-access", "sound"},
      {"cinnamon-settings", "universal-access", "sound"},
      {"systemsettings", "kcm_access", "kcm_pulseaudio"},
      {"xfce4-accessibility-settings", "", ""},
      {"pavucontrol", "", "--tab=4"},
  };
  for (const auto& tool : tools) {
    auto arg = pane == SettingsPane::accessibility ? tool.accessibility : tool.microphone;
    if (!installed(tool.program)) continue;
    if (tool.program == "xfce4-accessibility-settings" && pane == SettingsPane::accessibility) {
      return std::vector<std::string>{std::string(tool.program)};
    }
    if (arg.empty()) continue;
    return std::vector<std::string>{std::string(tool.program), std::string(arg)};
  }
  return std::nullopt;
}

std::expected<void, std::string> open_settings_pane(SettingsPane pane) {
  std::expected<void, std::string> opened;
  if (auto command = settings_pane_command(pane, on_path)) {
    opened = desktop::spawn_detached(*command);
  } else {
    opened = std::unexpected(pane == SettingsPane::accessibility
                                 ? "no settings tool for accessibility found on this desktop"
                                 : "no settings tool for the microphone found on this desktop");
  }
  // The pages show words of their own; the reason is kept in the log.
  if (!opened) logger.warn("settings not opened", log::err(opened.error()));
  return opened;
}

std::expected<void, std::string> register_system_commands(desktop::CommandRouter& router, SystemParts parts) {
  auto required = desktop::require_parts("system", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "copy_to_clipboard", {"text"},
                    [set = parts.set_clipboard_text](std::string text) { return set(text); });
  desktop::bind_now(router, "accessibility_status", [trusted = parts.accessibility_trusted] { return trusted(); });
  desktop::bind_now(router, "accessibility_request",
                    [request = parts.request_accessibility, open_pane = parts.open_settings_pane] {
                      request();
                      return open_pane(SettingsPane::accessibility);
                    });
  desktop::bind_now(router, "open_mic_settings",
                    [open_pane = parts.open_settings_pane] { return open_pane(SettingsPane::microphone); });
  desktop::bind_now(router, "autostart_get", [autostart = parts.autostart]() -> std::expected<bool, std::string> {
    if (!autostart) return std::unexpected(no_autostart);
    return autostart->is_enabled();
  });
  desktop::bind_now(router, "autostart_set", {"on"},
                    [autostart = parts.autostart](bool on) -> std::expected<bool, std::string> {
                      if (!autostart) return std::unexpected(no_autostart);
                      auto changed = on ? autostart->enable() : autostart->disable();
                      if (!changed) return std::unexpected(changed.error());
                      // The state read back, not the one asked for.
                      return autostart->is_enabled();
                    });
  desktop::bind_now(router, "typing_pastes", [typing_pastes = parts.typing_pastes] { return typing_pastes(); });
  return {};
}

}  // namespace tv::commands::system
