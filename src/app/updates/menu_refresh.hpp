#pragma once
// The menu texts again after new UI strings, with the update status in force,
// so that an offered update stays offered in the new wording.
#include "desktop/app.hpp"

namespace tv::app::updates {

// Re-reads the menu texts with the update manager's current status; nothing
// until both the menu and the update manager are registered.
void refresh_menu_with_update_status(desktop::App& app);

}  // namespace tv::app::updates
