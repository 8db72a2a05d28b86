#include "desktop/gtk/tray_item.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace tv::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// Pixels are packed as four bytes each in R, G, B, A order with no row padding, so size 4 gives 4
// * 4 * 4 = 64 bytes.
RgbaImage solid(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image{size, size, {}};
  for (int i = 0; i < size * size; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unlike gtk_init, this form returns false when no display can be opened, so the test fails
    // rather than the process exiting.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The process id keeps parallel runs apart. The directory is only named here, not made, so
    // creating it with the right mode is left to the icon.
    dir_ = fs::temp_directory_path() / ("tv-tray-" + std::to_string(::getpid())) / "frames";
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  fs::path dir_;
};

TEST_F(Tray, BuildsWithoutATrayHostAndWritesEachFrameOnce) {
  std::vector<std::string> clicked;
  // The callback holds a reference to clicked, which is declared first so that it outlives the
  // icon.
  auto icon = TrayItem::create(
      "mn.taviren.voice.test", {solid(4, 255, 0, 0, 255), solid(4, 0, 0, 255, 128)},
      {{"open", "Open"}, {"update", "Check for updates"}, {"quit", "Quit"}},
      [&](std::string_view id) { clicked.emplace_back(id); }, dir_);
  ASSERT_TRUE(icon) << error_text(icon.error());
  struct stat st {};
  // st_mode also carries the file type, so the mask leaves just the permission bits: 0700 means
  // access for the owner alone.
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Reading the second frame back through GdkPixbuf shows that the channel order survives and that
  // alpha is stored unmultiplied: blue stays 255 beside an alpha of 128.
  GdkPixbuf* second = gdk_pixbuf_new_from_file((*icon)->frame_file(1).c_str(), nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(gdk_pixbuf_get_width(second), 4);
  const guchar* px = gdk_pixbuf_get_pixels(second);
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 255, 128}));
  g_object_unref(second);

  (*icon)->show_frame(1);
  (*icon)->show_frame(7);  // no such frame: ignored
  (*icon)->set_label("0:12");
  (*icon)->set_title("Taviren Voice");
  // Two frames were given, so the valid indexes are 0 and 1, and asking for 7 leaves frame 1
  // showing.
  EXPECT_EQ((*icon)->shown_frame(), 1u);
  EXPECT_EQ((*icon)->label(), "0:12");
  EXPECT_EQ((*icon)->title(), "Taviren Voice");
  (*icon)->set_item_text("update", "Restart to update");
  EXPECT_EQ((*icon)->item_text("update"), "Restart to update");
  (*icon)->activate("update");
  (*icon)->activate("quit");
  // Changing an item's text does not change its id: the renamed entry still reports "update", and
  // the calls arrive in the order of activation.
  EXPECT_EQ(clicked, (std::vector<std::string>{"update", "quit"}));

  // This resets the smart pointer held in the result, not the result itself, so the icon is
  // destroyed here and its frame directory must go with it.
  icon->reset();
  EXPECT_FALSE(fs::exists(dir_));
}

// A StatusNotifier watcher on the session bus: its host is registered from
// the start or once announced; it counts the items that register with it.
class FakeWatcher {
 public:
  // Without a session bus the constructor records a test failure and returns with both ids still
  // zero, a state leave() can handle.
  explicit FakeWatcher(bool host_registered) : host_registered_(host_registered) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_TRUE(bus_) << (error ? error->message : "");
    if (!bus_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>",
        nullptr);
    // These lambdas capture nothing, because GDBus takes plain function pointers; the watcher
    // comes back through the data argument. They run when the main context is iterated, so the
    // count grows only while a test pumps.
    static const GDBusInterfaceVTable vtable{[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                                                gpointer data) {
                                               ++static_cast<FakeWatcher*>(data)->registrations_;
                                               g_dbus_method_invocation_return_value(invocation, nullptr);
                                             },
                                             [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* property, GError**, gpointer data) -> GVariant* {
                                               auto* self = static_cast<FakeWatcher*>(data);
                                               if (g_str_equal(property, "IsStatusNotifierHostRegistered"))
                                                 return g_variant_new_boolean(self->host_registered_);
                                               if (g_str_equal(property, "ProtocolVersion"))
                                                 return g_variant_new_int32(0);
                                               return g_variant_new_strv(nullptr, 0);
                                             },
                                             nullptr,
                                             {}};
    // The object is exported before the name is requested, so a client that reacts to the name
    // appearing finds the object already there.
    object_id_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    name_id_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                            nullptr, nullptr, nullptr, nullptr);
  }
  ~FakeWatcher() { leave(); }

  // The flag is set before the signal goes out, so a client that answers the signal by reading the
  // property gets true.
  void announce_host() {
    host_registered_ = true;
    g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }
  // Runs once from a test and again from the destructor, so the ids and the connection are cleared
  // to make the second call do nothing. Giving up the name is what tells clients that the watcher
  // has gone.
  void leave() {
    if (name_id_) g_bus_unown_name(name_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    name_id_ = object_id_ = 0;
    if (bus_) g_object_unref(bus_);
    bus_ = nullptr;
  }
  int registrations() const { return registrations_; }

 private:
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  bool host_registered_;
  int registrations_ = 0;
};

// Iterates the default main context without blocking and sleeps a millisecond between rounds, so
// the deadline is noticed even when no events arrive. The condition is tested before the clock, so
// a result from the last round still counts. With a condition that is never true, it simply keeps
// the loop running for the whole limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Without a watcher the indicator library's fallback crashed the program a
// few seconds after start: the icon waits for a host instead, keeps what it
// shows, and hands it over once a host is there, whether the watcher says so
// at once or announces it later.
TEST_F(Tray, TheIconWaitsForAStatusNotifierHost) {
  using namespace std::chrono_literals;
  // The first pass has the property true from the start; in the second it is false until the
  // signal, so the icon must first stay unshown with a watcher present.
  for (bool registered_at_once : {true, false}) {
    SCOPED_TRACE(registered_at_once ? "host registered at once" : "host announced later");
    auto icon = TrayItem::create("mn.taviren.voice.test", {solid(4, 255, 0, 0, 255)}, {{"quit", "Quit"}}, {}, dir_);
    ASSERT_TRUE(icon) << error_text(icon.error());
    (*icon)->set_title("Taviren Voice");
    pump_until([] { return false; }, 300ms);
    EXPECT_FALSE((*icon)->shown_by_host());

    FakeWatcher watcher(registered_at_once);
    if (!registered_at_once) {
      pump_until([] { return false; }, 300ms);
      EXPECT_FALSE((*icon)->shown_by_host());
      watcher.announce_host();
    }
    EXPECT_TRUE(pump_until([&] { return watcher.registrations() > 0; }, 5s));
    EXPECT_TRUE((*icon)->shown_by_host());
    EXPECT_EQ((*icon)->title(), "Taviren Voice");

    // Once the watcher's name is gone, the icon must notice the loss by itself and report that it
    // is no longer shown.
    watcher.leave();
    EXPECT_TRUE(pump_until([&] { return !(*icon)->shown_by_host(); }, 5s));
  }
}

// Without a runtime directory the frames went to a name under /tmp that any
// local user could make first, with their own mode and owner.
TEST_F(Tray, WithoutARuntimeDirectoryTheFramesGoWhereNobodyCouldForesee) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because the pointer from getenv may not stay valid once the environment
  // changes.
  const std::string kept = runtime ? runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  // Sets up the predictable name in advance with mode 0777, so the checks below can tell whether
  // the default directory is placed inside it.
  const fs::path foreseeable = fs::temp_directory_path() / ("mn.taviren.voice.test-" + std::to_string(::getuid()));
  fs::create_directories(foreseeable);
  fs::permissions(foreseeable, fs::perms::all);

  const fs::path first = TrayItem::default_frame_dir("mn.taviren.voice.test");
  const fs::path second = TrayItem::default_frame_dir("mn.taviren.voice.test");
  // The variable is restored before the first assertion, since a fatal failure would leave the
  // test early and later tests would run without it.
  if (!kept.empty()) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(first.parent_path(), foreseeable);
  struct stat st {};
  // lstat does not follow symbolic links, so a link to a directory would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // The directory already exists at this point, so create() must accept one that default_frame_dir
  // made.
  auto icon = TrayItem::create("mn.taviren.voice.test", {solid(4, 255, 0, 0, 255)}, {}, {}, first);
  ASSERT_TRUE(icon) << error_text(icon.error());
  EXPECT_TRUE(fs::exists((*icon)->frame_file(0)));
  icon->reset();
  // No icon was ever given the second directory, so the test removes it itself.
  fs::remove_all(second);
  fs::remove_all(foreseeable);
}

TEST_F(Tray, AFrameOfTheWrongSizeIsRefused) {
  // A 4 by 4 frame needs 64 bytes and this one has 10, so create() must return bad_frame instead
  // of an icon.
  RgbaImage broken{4, 4, std::vector<std::uint8_t>(10)};
  auto icon = TrayItem::create("mn.taviren.voice.test", {broken}, {}, {}, dir_);
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), TrayItemError::bad_frame);
}

}  // namespace
}  // namespace tv::desktop::gtk
