#pragma once
// Installing the update the last check found: download with progress, wait
// while the user dictates, put it in place and restart.
#include "runtime/task.hpp"
#include "updater/update_manager.hpp"

#include <expected>
#include <string>

namespace tv::updater {

namespace rejection {
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view no_update = "no-update";
}  // namespace rejection

// Success means the restart was asked for (the guard stays held until the
// process ends); otherwise one of "busy", "no-update", "download-failed",
// "install-failed". After a failure the update is pending again.
runtime::Task<std::expected<void, std::string>> install_update(UpdateManager& manager);

}  // namespace tv::updater
