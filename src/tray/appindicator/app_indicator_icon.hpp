#pragma once
// The indicator animation's icon as a StatusNotifierItem. The item has no
// tooltip and no template images: the tooltip text becomes the item's title
// (what the panel announces) and the elapsed-time title its label. Frames are
// image files (the panel loads icons by path), written once by the set-up.
#include "tray/tray_icon.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;

namespace tv::tray {

class AppIndicatorIcon final : public TrayIcon, public std::enable_shared_from_this<AppIndicatorIcon> {
 public:
  // Runs work on the toolkit's thread (inline when already there).
  using PostToMain = std::function<void(std::function<void()>)>;
  struct Images {
    std::vector<std::string> frame_paths;  // the 22 animation frames
    std::optional<std::string> idle_path;
  };

  // On the toolkit's thread. None when the item cannot be made.
  static std::shared_ptr<AppIndicatorIcon> create(const std::string& id, Images images, PostToMain post);
  ~AppIndicatorIcon() override;

  // The item, for the set-up to attach its menu (toolkit thread only).
  AppIndicator* handle() const { return indicator_; }

  std::size_t frame_count() const override { return images_.frame_paths.size(); }
  void set_template(bool on) override;
  void show_frame(std::size_t index) override;
  void show_idle() override;
  void set_tooltip(const std::string& text) override;
  void set_title(const std::optional<std::string>& text) override;

 private:
  AppIndicatorIcon(AppIndicator* indicator, Images images, PostToMain post);
  void on_main(std::function<void(AppIndicator*)> fn);
  void set_icon(const std::string& path);

  AppIndicator* indicator_;
  Images images_;
  PostToMain post_;
};

}  // namespace tv::tray
