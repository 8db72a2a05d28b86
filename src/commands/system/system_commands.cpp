#include "commands/system/system_commands.hpp"

#include "desktop/args.hpp"
#include "desktop/url_opener.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace tv::commands::system {

using desktop::App;
using desktop::Invocation;
using desktop::Reply;

namespace {

const char* no_autostart = "start at login is not available";

Reply null_or(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

Reply enabled_state(const desktop::Autostart& autostart) {
  auto enabled = autostart.is_enabled();
  if (!enabled) return std::unexpected(enabled.error());
  return *enabled;
}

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
  auto command = settings_pane_command(pane, on_path);
  if (!command) {
    return std::unexpected(pane == SettingsPane::accessibility
                               ? "no settings tool for accessibility found on this desktop"
                               : "no settings tool for the microphone found on this desktop");
  }
  return desktop::spawn_detached(*command);
}

void register_system_commands(desktop::CommandRouter& router, std::shared_ptr<SystemPorts> ports) {
  router.now("copy_to_clipboard", [ports](App&, const Invocation& inv) -> Reply {
    auto text = desktop::read_arg<std::string>(inv, "text");
    if (!text) return std::unexpected(text.error());
    return null_or(ports->set_clipboard_text(*text));
  });
  router.now("accessibility_status",
             [ports](App&, const Invocation&) -> Reply { return ports->accessibility_trusted(); });
  router.now("accessibility_request", [ports](App&, const Invocation&) -> Reply {
    ports->request_accessibility();
    return null_or(ports->open_settings_pane(SettingsPane::accessibility));
  });
  router.now("open_mic_settings", [ports](App&, const Invocation&) -> Reply {
    return null_or(ports->open_settings_pane(SettingsPane::microphone));
  });
  router.now("autostart_get", [ports](App&, const Invocation&) -> Reply {
    if (!ports->autostart) return std::unexpected(no_autostart);
    return enabled_state(*ports->autostart);
  });
  router.now("autostart_set", [ports](App&, const Invocation& inv) -> Reply {
    auto on = desktop::read_arg<bool>(inv, "on");
    if (!on) return std::unexpected(on.error());
    if (!ports->autostart) return std::unexpected(no_autostart);
    auto changed = *on ? ports->autostart->enable() : ports->autostart->disable();
    if (!changed) return std::unexpected(changed.error());
    // The state read back, not the one asked for.
    return enabled_state(*ports->autostart);
  });
}

}  // namespace tv::commands::system
