#include "app/tray_menu/tray_menu.hpp"

#include "config/build_settings.hpp"
#include "config/events.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "tray/gtk/tray_images.hpp"
#include "tray/gtk/tray_item_icon.hpp"

#include <optional>
#include <vector>

namespace tv::app::tray_menu {

namespace {

const log::Target logger{"taviren_voice_lib::startup::tray_menu"};

constexpr std::string_view icon_id = "main";

using desktop::gtk::RgbaImage;
using desktop::gtk::TrayItem;

// Decodes the strip and cuts it into the animation frames.
std::expected<std::vector<RgbaImage>, std::string> strip_frames(std::span<const unsigned char> png) {
  auto strip = tray::gtk::decode_png(png);
  if (!strip) return std::unexpected(strip.error());
  return tray::gtk::cut_frames(*strip, tray::gtk::strip_frame_count);
}

}  // namespace

std::expected<TrayMenu, std::string> build_tray_menu(desktop::App& app, const TrayArtwork& artwork) {
  auto texts = tray_menu_texts(std::nullopt);
  std::vector<desktop::gtk::MenuItem> items{{std::string(item_open), std::move(texts.open)},
                                            {std::string(item_update), std::move(texts.update)},
                                            {std::string(item_quit), std::move(texts.quit)}};

  // The item takes every image at once: the animation frames, then the idle
  // glyph last so that the frames keep their numbers.
  std::vector<RgbaImage> frames;
  bool animated = false;
  std::optional<std::string> strip_error;
  if (auto glyph = tray::gtk::decode_png(artwork.idle_glyph)) {
    if (auto cut = strip_frames(artwork.strip)) {
      frames = std::move(*cut);
      animated = true;
    } else {
      strip_error = std::move(cut.error());
    }
    frames.push_back(std::move(*glyph));
  }

  std::weak_ptr<desktop::App> weak_app = app.weak_from_this();
  // The items own the icon, which owns this handler: it holds them weakly,
  // once they are made.
  auto menu = std::make_shared<std::weak_ptr<TrayMenuItems>>();
  auto on_item = [weak_app, menu](std::string_view item_id) {
    auto alive = weak_app.lock();
    auto items = menu->lock();
    if (alive && items) on_tray_menu_event(*alive, *items, item_id);
  };
  auto created = TrayItem::create(std::string(icon_id), std::move(frames), std::move(items), std::move(on_item),
                                  TrayItem::default_frame_dir(config::identifier));
  if (!created) return std::unexpected(std::string(desktop::gtk::error_text(created.error())));
  std::shared_ptr<TrayItem> item = std::move(*created);
  item->set_title(config::product_name);

  auto post = [weak_app](std::function<void()> fn) {
    if (auto alive = weak_app.lock()) alive->post_to_main(std::move(fn));
  };
  TrayMenu built;
  if (strip_error) {
    logger.warn("tray indicator unavailable", log::err(*strip_error));
  } else if (animated) {
    built.indicator = std::make_shared<tray::TrayIndicator>(tray::gtk::TrayItemIcon::create(item, post),
                                                            std::make_shared<const runtime::SystemClock>());
  }
  built.items = std::make_shared<TrayMenuItems>(std::move(item), post);
  *menu = built.items;
  return built;
}

void on_tray_menu_event(desktop::App& app, const TrayMenuItems& items, std::string_view item_id) {
  if (item_id == item_open) {
    app.show_main_window();
  } else if (item_id == item_update) {
    app.show_main_window();
    // The main page switches to its settings tab, which holds the update row.
    app.emit(config::events::update_open, nullptr);
    items.request_update_check();
  } else if (item_id == item_quit) {
    app.quit();
  }
}

}  // namespace tv::app::tray_menu
