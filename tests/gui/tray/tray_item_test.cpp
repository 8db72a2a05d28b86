#include "desktop/gtk/tray_item.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tv::desktop::gtk {
namespace {

namespace fs = std::filesystem;

RgbaImage solid(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image{size, size, {}};
  for (int i = 0; i < size * size; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    dir_ = fs::temp_directory_path() / ("tv-tray-" + std::to_string(::getpid())) / "frames";
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  fs::path dir_;
};

TEST_F(Tray, BuildsWithoutATrayHostAndWritesEachFrameOnce) {
  std::vector<std::string> clicked;
  auto icon = TrayItem::create(
      "mn.taviren.voice.test", {solid(4, 255, 0, 0, 255), solid(4, 0, 0, 255, 128)},
      {{"open", "Open"}, {"update", "Check for updates"}, {"quit", "Quit"}},
      [&](std::string_view id) { clicked.emplace_back(id); }, dir_);
  ASSERT_TRUE(icon) << error_text(icon.error());
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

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
  EXPECT_EQ((*icon)->shown_frame(), 1u);
  EXPECT_EQ((*icon)->label(), "0:12");
  EXPECT_EQ((*icon)->title(), "Taviren Voice");
  (*icon)->set_item_text("update", "Restart to update");
  EXPECT_EQ((*icon)->item_text("update"), "Restart to update");
  (*icon)->activate("update");
  (*icon)->activate("quit");
  EXPECT_EQ(clicked, (std::vector<std::string>{"update", "quit"}));

  icon->reset();
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Tray, AFrameOfTheWrongSizeIsRefused) {
  RgbaImage broken{4, 4, std::vector<std::uint8_t>(10)};
  auto icon = TrayItem::create("mn.taviren.voice.test", {broken}, {}, {}, dir_);
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), TrayItemError::bad_frame);
}

}  // namespace
}  // namespace tv::desktop::gtk
