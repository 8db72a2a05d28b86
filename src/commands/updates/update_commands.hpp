#pragma once
// The update commands of the main window.
#include "desktop/command_router.hpp"
#include "json/read.hpp"
#include "runtime/task.hpp"
#include "updater/update_manager.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <memory>
#include <string>

namespace tv::commands::updates {

// "update_status": the status at hand; never waits, never checks.
json::Json update_status(const updater::UpdateManager& manager);

// "update_check": runs one check now and gives the status it ends in (the
// status at hand when a check or an installation already runs).
runtime::Task<json::Json> update_check(updater::UpdateManager& manager);

// "update_install": "busy", "no-update", "download-failed" or
// "install-failed"; after a successful installation the program restarts and
// this never completes, so the call is never answered.
runtime::Task<std::expected<json::Json, std::string>> update_install(updater::UpdateManager& manager);

struct UpdateParts {
  std::shared_ptr<updater::UpdateManager> manager;

  // Each member once, for the registration's check.
  auto members() const { return desktop::part_members<UpdateParts>({{"manager", manager}}); }
};

// update_status, update_check, update_install.
std::expected<void, std::string> register_update_commands(desktop::CommandRouter& router, UpdateParts parts);

}  // namespace tv::commands::updates
