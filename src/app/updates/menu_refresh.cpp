/*
 * Takes the version from the manager's current status and rebuilds the menu texts with it.
 */
#include "app/updates/menu_refresh.hpp"

namespace tv::app::updates {

void refresh_menu_with_update_status(tray_menu::TrayMenuItems& menu, const updater::UpdateManager& manager) {
  tray_menu::refresh_tray_menu(menu, updater::available_version(manager.current_status()));
}

}  // namespace tv::app::updates
