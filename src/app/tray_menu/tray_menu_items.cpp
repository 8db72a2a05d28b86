/*
 * Builds the menu's texts from the UI strings and carries them to the icon. `refresh_tray_menu`
 * makes all three texts and sends each through `set_text`, which posts the change to the main
 * thread. The mutex guards the icon and the bound check, and is held just long enough to copy or
 * swap them.
 */
#include "app/tray_menu/tray_menu_items.hpp"

#include "ui_text/ui_text.hpp"

namespace tv::app::tray_menu {

namespace {

constexpr std::string_view version_placeholder = "{version}";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again. With "1.2.0" put into "Update {version}", the match is at 7 and the search
  // goes on from 12. `from` must not be empty, or the loop would never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TrayMenuTexts tray_menu_texts(const std::optional<std::string>& available_version) {
  return TrayMenuTexts{.open = ui_text::ui_text("tray.open"),
                       .update = available_version ? replace_all(ui_text::ui_text("tray.updateReady"),
                                                                 version_placeholder, *available_version)
                                                   : ui_text::ui_text("tray.updateCheck"),
                       .quit = ui_text::ui_text("tray.quit")};
}

TrayMenuItems::TrayMenuItems(std::shared_ptr<desktop::gtk::TrayItem> item, PostToMain post)
    : item_(std::move(item)), post_(std::move(post)) {}

void TrayMenuItems::set_text(std::string_view item_id, std::string text) {
  std::weak_ptr<desktop::gtk::TrayItem> item;
  {
    std::lock_guard lock(mutex_);
    item = item_;
  }
  // The posted work holds the icon weakly, so a queued change cannot prolong its life past
  // `end()`, and owns a copy of the id, whose view may be gone by then.
  post_([item, id = std::string(item_id), text = std::move(text)] {
    if (auto alive = item.lock()) alive->set_item_text(id, text);
  });
}

void TrayMenuItems::set_update_check(UpdateCheck check) {
  std::lock_guard lock(mutex_);
  update_check_ = std::move(check);
}

void TrayMenuItems::request_update_check() const {
  UpdateCheck check;
  {
    std::lock_guard lock(mutex_);
    check = update_check_;
  }
  // Called outside the lock, so the check may use this object without deadlocking.
  if (check) check();
}

std::shared_ptr<desktop::gtk::TrayItem> TrayMenuItems::item() const {
  std::lock_guard lock(mutex_);
  return item_;
}

void TrayMenuItems::end() {
  std::shared_ptr<desktop::gtk::TrayItem> item;
  {
    std::lock_guard lock(mutex_);
    item.swap(item_);
  }
  // The item's toolkit objects go here, outside the lock.
}

void refresh_tray_menu(TrayMenuItems& items, const std::optional<std::string>& available_version) {
  auto texts = tray_menu_texts(available_version);
  items.set_text(item_open, std::move(texts.open));
  items.set_text(item_quit, std::move(texts.quit));
  items.set_text(item_update, std::move(texts.update));
}

}  // namespace tv::app::tray_menu
