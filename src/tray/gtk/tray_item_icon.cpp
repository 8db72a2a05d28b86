#include "tray/gtk/tray_item_icon.hpp"

namespace tv::tray::gtk {
namespace {
// The widest elapsed time the label shows for long, so the panel keeps its room.
constexpr std::string_view label_guide = "00:00";
}  // namespace

std::shared_ptr<TrayItemIcon> TrayItemIcon::create(const std::shared_ptr<desktop::gtk::TrayItem>& item,
                                                   PostToMain post) {
  std::size_t frames = item->frame_count();
  auto icon = std::shared_ptr<TrayItemIcon>(new TrayItemIcon(item, frames == 0 ? 0 : frames - 1, std::move(post)));
  icon->show_idle();
  return icon;
}

TrayItemIcon::TrayItemIcon(std::weak_ptr<desktop::gtk::TrayItem> item, std::size_t animation_frames,
                           PostToMain post)
    : item_(std::move(item)), animation_frames_(animation_frames), post_(std::move(post)) {}

void TrayItemIcon::on_main(std::function<void(desktop::gtk::TrayItem&)> fn) {
  post_([item = item_, fn = std::move(fn)] {
    if (auto alive = item.lock()) fn(*alive);
  });
}

// Panels draw every item's icon as given; there is no template rendering to
// switch.
void TrayItemIcon::set_template(bool) {}

void TrayItemIcon::show_frame(std::size_t index) {
  if (index < animation_frames_) on_main([index](desktop::gtk::TrayItem& item) { item.show_frame(index); });
}

void TrayItemIcon::show_idle() {
  on_main([index = animation_frames_](desktop::gtk::TrayItem& item) { item.show_frame(index); });
}

void TrayItemIcon::set_tooltip(const std::string& text) {
  on_main([text](desktop::gtk::TrayItem& item) { item.set_title(text); });
}

void TrayItemIcon::set_title(const std::optional<std::string>& text) {
  on_main([label = text.value_or("")](desktop::gtk::TrayItem& item) { item.set_label(label, label_guide); });
}

}  // namespace tv::tray::gtk
