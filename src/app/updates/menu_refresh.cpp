#include "app/updates/menu_refresh.hpp"

#include "app/tray_menu/tray_menu_items.hpp"
#include "updater/update_manager.hpp"

namespace tv::app::updates {

void refresh_menu_with_update_status(desktop::App& app) {
  auto items = app.try_state<tray_menu::TrayMenuItems>();
  auto manager = app.try_state<updater::UpdateManager>();
  if (!items || !manager) return;
  tray_menu::refresh_tray_menu(*items, updater::available_version(manager->current_status()));
}

}  // namespace tv::app::updates
