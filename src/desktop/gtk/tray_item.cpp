#include "desktop/gtk/tray_item.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace tv::desktop::gtk {

namespace fs = std::filesystem;

std::string_view error_text(TrayItemError error) {
  switch (error) {
    case TrayItemError::no_directory: return "no private directory for the tray frames";
    case TrayItemError::frame_not_written: return "a tray frame could not be written";
    case TrayItemError::bad_frame: return "a tray frame has the wrong size";
  }
  return "unknown error";
}

struct TrayItem::Impl {
  fs::path dir;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> items;
  Handler on_item;

  ~Impl() {
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

namespace {

std::string frame_name(std::size_t index) { return "frame-" + std::to_string(index); }

bool private_directory(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         ::chmod(dir.c_str(), 0700) == 0;
}

bool write_png(const RgbaImage& image, const fs::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  if (!pixbuf) return false;
  auto tmp = path;
  tmp += ".tmp";
  bool saved = gdk_pixbuf_save(pixbuf, tmp.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::error_code ec;
  if (saved) fs::rename(tmp, path, ec);
  return saved && !ec;
}

}  // namespace

fs::path TrayItem::default_frame_dir(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base = runtime && *runtime
                      ? fs::path(runtime) / identifier
                      : fs::temp_directory_path() / (std::string(identifier) + "-" + std::to_string(::getuid()));
  return base / ("tray-" + std::to_string(::getpid()));
}

TrayItem::TrayItem(std::unique_ptr<Impl> impl, std::size_t frames) : impl_(std::move(impl)), frame_count_(frames) {}
TrayItem::~TrayItem() = default;

std::expected<std::unique_ptr<TrayItem>, TrayItemError> TrayItem::create(std::string id,
                                                                         std::vector<RgbaImage> frames,
                                                                         std::vector<MenuItem> items,
                                                                         Handler on_item, fs::path frame_dir) {
  auto impl = std::make_unique<Impl>();
  if (!private_directory(frame_dir)) return std::unexpected(TrayItemError::no_directory);
  impl->dir = frame_dir;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() != static_cast<std::size_t>(f.width * f.height * 4)) {
      return std::unexpected(TrayItemError::bad_frame);
    }
    if (!write_png(f, frame_dir / (frame_name(i) + ".png")))
      return std::unexpected(TrayItemError::frame_not_written);
  }
  impl->on_item = std::move(on_item);

  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  for (const auto& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(widget), "tv-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tv-item-id"));
                       try {
                         if (self->on_item && item_id) self->on_item(item_id);
                       } catch (...) {
                         // A menu handler never throws through GTK.
                       }
                     }),
                     impl.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), widget);
    impl->items.emplace(item.id, widget);
  }
  gtk_widget_show_all(impl->menu);

  impl->indicator = app_indicator_new_with_path(id.c_str(), frames.empty() ? "" : frame_name(0).c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, frame_dir.c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayItem>(new TrayItem(std::move(impl), frames.size()));
}

void TrayItem::show_frame(std::size_t index) {
  if (index >= frame_count_) return;
  app_indicator_set_icon_full(impl_->indicator, frame_name(index).c_str(), "");
  shown_frame_ = index;
}

void TrayItem::set_label(std::string_view label, std::string_view guide) {
  std::string text(label);
  std::string widest(guide.empty() ? label : guide);
  app_indicator_set_label(impl_->indicator, text.c_str(), widest.c_str());
}

std::string TrayItem::label() const {
  const gchar* text = app_indicator_get_label(impl_->indicator);
  return text ? text : "";
}

std::string TrayItem::title() const {
  const gchar* text = app_indicator_get_title(impl_->indicator);
  return text ? text : "";
}

void TrayItem::set_title(std::string_view title) {
  app_indicator_set_title(impl_->indicator, std::string(title).c_str());
}

void TrayItem::set_item_text(std::string_view item_id, std::string_view text) {
  auto it = impl_->items.find(item_id);
  if (it != impl_->items.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), std::string(text).c_str());
}

fs::path TrayItem::frame_file(std::size_t index) const { return impl_->dir / (frame_name(index) + ".png"); }

std::string TrayItem::item_text(std::string_view item_id) const {
  auto it = impl_->items.find(item_id);
  if (it == impl_->items.end()) return {};
  return gtk_menu_item_get_label(GTK_MENU_ITEM(it->second));
}

void TrayItem::activate(std::string_view item_id) {
  auto it = impl_->items.find(item_id);
  if (it != impl_->items.end()) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
}

}  // namespace tv::desktop::gtk
