#pragma once
// The indicator animation's icon on the desktop framework's tray item. A
// StatusNotifierItem has no tooltip and no template images: the tooltip text
// becomes the item's title (what the panel announces) and the elapsed-time
// title its label. Calls come from the animation thread and are carried out
// on the toolkit's thread.
#include "desktop/gtk/tray_item.hpp"
#include "tray/tray_icon.hpp"

#include <functional>
#include <memory>

namespace tv::tray::gtk {

class TrayItemIcon final : public TrayIcon {
 public:
  // Runs work on the toolkit's thread (inline when already there).
  using PostToMain = std::function<void(std::function<void()>)>;

  // The item's frames are the animation frames followed by the idle icon as
  // the last frame; the idle icon is shown at once. The owner of the item
  // keeps it (and ends it on the toolkit's thread); once it is gone the
  // calls here do nothing.
  static std::shared_ptr<TrayItemIcon> create(const std::shared_ptr<desktop::gtk::TrayItem>& item, PostToMain post);

  std::size_t frame_count() const override { return animation_frames_; }
  void set_template(bool on) override;
  void show_frame(std::size_t index) override;
  void show_idle() override;
  void set_tooltip(const std::string& text) override;
  void set_title(const std::optional<std::string>& text) override;

 private:
  TrayItemIcon(std::weak_ptr<desktop::gtk::TrayItem> item, std::size_t animation_frames, PostToMain post);
  void on_main(std::function<void(desktop::gtk::TrayItem&)> fn);

  std::weak_ptr<desktop::gtk::TrayItem> item_;
  std::size_t animation_frames_;
  PostToMain post_;
};

}  // namespace tv::tray::gtk
