#pragma once
// The menu's three items on the menu-bar icon, which this record owns. Item
// texts change from any thread and are carried out on the main thread; the
// update item also asks the update-check port once the updates subsystem has
// bound it.
#include "desktop/gtk/tray_item.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app::tray_menu {

inline constexpr std::string_view item_open = "open";
inline constexpr std::string_view item_update = "update";
inline constexpr std::string_view item_quit = "quit";

struct TrayMenuTexts {
  std::string open;
  std::string update;
  std::string quit;
};

// The texts from the UI strings: the update item offers the available
// version, else a check.
TrayMenuTexts tray_menu_texts(const std::optional<std::string>& available_version);

class TrayMenuItems {
 public:
  // Runs work on the main thread (inline when already there).
  using PostToMain = std::function<void(std::function<void()>)>;
  using UpdateCheck = std::function<void()>;

  TrayMenuItems(std::shared_ptr<desktop::gtk::TrayItem> item, PostToMain post);

  // Nothing once the item has ended.
  void set_text(std::string_view item_id, std::string text);

  // The updates subsystem binds the check the update item starts when the
  // update status allows one.
  void set_update_check(UpdateCheck check);
  // Runs the bound check; nothing until one is bound.
  void request_update_check() const;

  // Main thread only: the menu-bar icon; none once it has ended.
  std::shared_ptr<desktop::gtk::TrayItem> item() const;

  // Main thread only, at program end: the icon leaves the panel and its
  // frame files are removed.
  void end();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<desktop::gtk::TrayItem> item_;
  PostToMain post_;
  UpdateCheck update_check_;
};

// Re-reads the three texts from the UI strings; the update item offers the
// available version while there is one.
void refresh_tray_menu(TrayMenuItems& items, const std::optional<std::string>& available_version);

}  // namespace tv::app::tray_menu
