#include "tray/appindicator/app_indicator_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace tv::tray {

std::shared_ptr<AppIndicatorIcon> AppIndicatorIcon::create(const std::string& id, Images images, PostToMain post) {
  const char* first = images.idle_path ? images.idle_path->c_str()
                      : images.frame_paths.empty() ? ""
                                                   : images.frame_paths.front().c_str();
  AppIndicator* indicator = app_indicator_new(id.c_str(), first, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return nullptr;
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::shared_ptr<AppIndicatorIcon>(new AppIndicatorIcon(indicator, std::move(images), std::move(post)));
}

AppIndicatorIcon::AppIndicatorIcon(AppIndicator* indicator, Images images, PostToMain post)
    : indicator_(indicator), images_(std::move(images)), post_(std::move(post)) {}

AppIndicatorIcon::~AppIndicatorIcon() { g_object_unref(indicator_); }

void AppIndicatorIcon::on_main(std::function<void(AppIndicator*)> fn) {
  // The item outlives queued work: each piece holds the icon.
  post_([self = shared_from_this(), fn = std::move(fn)] { fn(self->indicator_); });
}

void AppIndicatorIcon::set_icon(const std::string& path) {
  on_main([path](AppIndicator* indicator) { app_indicator_set_icon_full(indicator, path.c_str(), ""); });
}

// Panels draw every item's icon as given; there is no template rendering to
// switch. The idle icon itself follows the theme.
void AppIndicatorIcon::set_template(bool) {}

void AppIndicatorIcon::show_frame(std::size_t index) {
  if (index < images_.frame_paths.size()) set_icon(images_.frame_paths[index]);
}

void AppIndicatorIcon::show_idle() { set_icon(images_.idle_path.value_or("")); }

void AppIndicatorIcon::set_tooltip(const std::string& text) {
  on_main([text](AppIndicator* indicator) { app_indicator_set_title(indicator, text.c_str()); });
}

void AppIndicatorIcon::set_title(const std::optional<std::string>& text) {
  // The guide keeps the panel from resizing as the seconds change.
  on_main([label = text.value_or("")](AppIndicator* indicator) {
    app_indicator_set_label(indicator, label.c_str(), "00:00");
  });
}

}  // namespace tv::tray
