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

// The indicator exists only while a StatusNotifier host is registered with
// the session's watcher: without a watcher libayatana-appindicator falls back
// to a path that crashes the program a few seconds after start. What the
// item shows is kept here, so an indicator made later shows it too.
struct TrayItem::Impl {
  fs::path dir;
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> items;
  Handler on_item;
  std::string icon;
  std::string label;
  std::string label_guide;
  std::string title;
  guint watch_id = 0;
  GDBusConnection* bus = nullptr;
  guint host_signal_id = 0;
  GCancellable* pending = nullptr;

  ~Impl() {
    forget_watcher();
    if (watch_id) g_bus_unwatch_name(watch_id);
    drop_indicator();
    if (menu) g_object_unref(menu);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void make_indicator() {
    if (indicator) return;
    indicator = app_indicator_new_with_path(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            dir.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (!label.empty()) app_indicator_set_label(indicator, label.c_str(), label_guide.c_str());
    if (!title.empty()) app_indicator_set_title(indicator, title.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  }

  void drop_indicator() {
    if (indicator) g_object_unref(indicator);
    indicator = nullptr;
  }

  void forget_watcher() {
    if (pending) {
      g_cancellable_cancel(pending);
      g_object_unref(pending);
      pending = nullptr;
    }
    if (bus && host_signal_id) g_dbus_connection_signal_unsubscribe(bus, host_signal_id);
    host_signal_id = 0;
    if (bus) g_object_unref(bus);
    bus = nullptr;
  }

  // The watcher appeared: the indicator is made once it says a host is
  // registered, now or later.
  void watcher_appeared(GDBusConnection* connection, const gchar* owner) {
    forget_watcher();
    bus = G_DBUS_CONNECTION(g_object_ref(connection));
    host_signal_id = g_dbus_connection_signal_subscribe(
        bus, owner, watcher_interface, "StatusNotifierHostRegistered", watcher_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
          static_cast<Impl*>(data)->make_indicator();
        },
        this, nullptr);
    pending = g_cancellable_new();
    g_dbus_connection_call(
        bus, owner, watcher_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, pending,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            // Cancelled means the item (data) is gone.
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (!cancelled) static_cast<Impl*>(data)->host_answer(false);
            return;
          }
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
          static_cast<Impl*>(data)->host_answer(registered);
        },
        this);
  }

  void host_answer(bool registered) {
    if (pending) g_object_unref(pending);
    pending = nullptr;
    if (registered) make_indicator();
  }

  void watcher_vanished() {
    forget_watcher();
    drop_indicator();
  }

  static constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
  static constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";
  static constexpr const char* watcher_path = "/StatusNotifierWatcher";
};

namespace {

std::string frame_name(std::size_t index) { return "frame-" + std::to_string(index); }

bool private_directory(const fs::path& dir) {
  if (dir.empty()) return false;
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
  if (runtime && *runtime) return fs::path(runtime) / identifier / ("tray-" + std::to_string(::getpid()));
  // The temporary directory is shared with every local user: a name they can
  // foresee could be theirs already (blocking the start, or swapping the
  // icons), so the directory is made here under a name nobody can foresee.
  std::string pattern = (fs::temp_directory_path() / (std::string(identifier) + "-tray-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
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

  impl->id = std::move(id);
  impl->icon = frames.empty() ? "" : frame_name(0);
  impl->watch_id = g_bus_watch_name(
      G_BUS_TYPE_SESSION, Impl::watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
        static_cast<Impl*>(data)->watcher_appeared(connection, owner);
      },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->watcher_vanished(); },
      impl.get(), nullptr);
  return std::unique_ptr<TrayItem>(new TrayItem(std::move(impl), frames.size()));
}

void TrayItem::show_frame(std::size_t index) {
  if (index >= frame_count_) return;
  impl_->icon = frame_name(index);
  if (impl_->indicator) app_indicator_set_icon_full(impl_->indicator, impl_->icon.c_str(), "");
  shown_frame_ = index;
}

void TrayItem::set_label(std::string_view label, std::string_view guide) {
  impl_->label = std::string(label);
  impl_->label_guide = std::string(guide.empty() ? label : guide);
  if (impl_->indicator) app_indicator_set_label(impl_->indicator, impl_->label.c_str(), impl_->label_guide.c_str());
}

std::string TrayItem::label() const { return impl_->label; }

std::string TrayItem::title() const { return impl_->title; }

void TrayItem::set_title(std::string_view title) {
  impl_->title = std::string(title);
  if (impl_->indicator) app_indicator_set_title(impl_->indicator, impl_->title.c_str());
}

bool TrayItem::shown_by_host() const { return impl_->indicator != nullptr; }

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
