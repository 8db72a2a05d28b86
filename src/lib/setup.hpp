#pragma once
// The set-up the framework runs once its event loop is ready: the shared
// states in their order, the background tasks that follow them, the deep-link
// handler, then the three windows.
#include "desktop/app.hpp"
#include "lib/command_ports.hpp"
#include "runtime/runtime.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tv {

struct SetupInputs {
  std::shared_ptr<runtime::Runtime> runtime;
  std::filesystem::path data_dir;  // "voice.db" and "kv.json" live here
  bool autostarted = false;
};

// The command handlers' ports: the platform's system facilities, the
// microphone and the senders of collaborators.
CommandPorts command_ports(desktop::App& app);

// A database that cannot be opened or a window that cannot be made ends the
// program with the error.
std::expected<void, std::string> setup(desktop::App& app, const SetupInputs& inputs);

}  // namespace tv
