/*
 * Fills in the GTK toolkit's options from the program's configuration; the storage directory is
 * the one part the caller supplies.
 */
#include "app/windows/desktop_options.hpp"

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/window_icon.hpp"

namespace tv::app::windows {

desktop::gtk::GtkOptions program_gtk_options(std::filesystem::path data_dir) {
  const std::string version(config::identity().version);
  // The user agent ends in the version: 1.2.0 would give a final "TavirenVoice/1.2.0".
  return {.data_dir = std::move(data_dir),
          .user_agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) TavirenVoice/" +
                        version,
          .pages = config::page_source(),
          .window_icon_png = config::window_icon_png,
          .product_name = std::string(config::identity().product_name),
          .links_window = std::string(config::main_window)};
}

}  // namespace tv::app::windows
