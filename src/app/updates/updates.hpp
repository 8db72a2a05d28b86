#pragma once
// Set-up's update steps: the update manager, made before the parts that reach
// it, then its status forwarder (menu and windows), the periodic check and
// the menu's check, started last.
#include "app/tray_menu/tray_menu_items.hpp"
#include "desktop/app.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "updater/update_manager.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tv::app::updates {

struct UpdateManagerParts {
  std::string api_base;
  std::string pubkey;              // the updater's public key setting
  std::filesystem::path data_dir;  // where versions/ and current live
  std::filesystem::path own_executable;
  std::shared_ptr<const runtime::Clock> clock;
  // Ends the event loop so that the installed version starts in our place.
  std::function<void()> restart;
  // True while an update must not restart the program.
  std::function<bool()> dictation_busy;
};

// Starts nothing.
std::shared_ptr<updater::UpdateManager> make_update_manager(runtime::Runtime& runtime, UpdateManagerParts parts);

void spawn_update_tasks(desktop::App& app, const runtime::Executor& executor,
                        const std::shared_ptr<updater::UpdateManager>& manager,
                        std::shared_ptr<tray_menu::TrayMenuItems> menu);

}  // namespace tv::app::updates
