#pragma once
// The menu texts again after new UI strings, with the update status in force,
// so that an offered update stays offered in the new wording.
#include "app/tray_menu/tray_menu_items.hpp"
#include "updater/update_manager.hpp"

namespace tv::app::updates {

// Re-reads the menu texts with the update manager's current status.
void refresh_menu_with_update_status(tray_menu::TrayMenuItems& menu, const updater::UpdateManager& manager);

}  // namespace tv::app::updates
