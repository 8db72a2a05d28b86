#pragma once
// The program's plugins in their start order, the platform side of the system
// commands and the windows made from their definitions.
#include "commands/system/system_commands.hpp"
#include "desktop/builder.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tv {

// The updater's settings from the application context.
struct UpdaterSettings {
  std::string pubkey;
};

// Single instance, start at login, deep links, URL opener, updater. A second
// launch hands its arguments to the running instance, which brings "main"
// forward and gives the launch's deep links to their handler.
std::vector<desktop::Plugin> program_plugins(const std::vector<std::string>& args);

std::shared_ptr<commands::system::SystemPorts> system_ports(desktop::App& app);

// The three windows; "main" starts hidden when the program was started at login.
std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted);

}  // namespace tv
