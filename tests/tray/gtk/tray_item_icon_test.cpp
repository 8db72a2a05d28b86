// The indicator animation driving the framework's tray item on a real display.
#include "tray/gtk/tray_item_icon.hpp"

#include "tray/animation.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tv::tray::gtk {
namespace {

namespace fs = std::filesystem;

class TrayItemIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    // 22 animation frames and the idle icon last.
    std::vector<desktop::gtk::RgbaImage> frames;
    for (int i = 0; i < 23; ++i) {
      frames.push_back({2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i))});
    }
    auto created = desktop::gtk::TrayItem::create("mn.taviren.voice.test", std::move(frames), {}, {},
                                                  dir_ / "frames");
    ASSERT_TRUE(created) << desktop::gtk::error_text(created.error());
    item_ = std::move(*created);
  }
  void TearDown() override {
    item_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_ = fs::temp_directory_path() / ("tv-tray-icon-" + std::to_string(::getpid()));
  std::shared_ptr<desktop::gtk::TrayItem> item_;
  // The test runs on the toolkit's thread.
  TrayItemIcon::PostToMain inline_ = [](std::function<void()> fn) { fn(); };
};

TEST_F(TrayItemIconTest, TheAnimationReachesTheItemAndEndsOnTheIdleIcon) {
  auto icon = TrayItemIcon::create(item_, inline_);
  EXPECT_EQ(icon->frame_count(), 22u);
  EXPECT_EQ(item_->shown_frame(), 22u);

  auto clock = std::make_shared<runtime::ManualClock>();
  auto indicator = std::make_shared<TrayIndicator>(icon, clock);
  indicator->state = IndicatorState::busy;
  indicator->running = true;
  IndicatorAnimation animation(indicator);
  animation.begin();
  ASSERT_TRUE(animation.pass());
  EXPECT_EQ(item_->shown_frame(), 15u);
  EXPECT_EQ(item_->title(), "Taviren Voice — боловсруулж байна…");

  indicator->state = IndicatorState::listening;
  ASSERT_TRUE(animation.pass());
  EXPECT_EQ(item_->label(), "0:00");

  indicator->state = IndicatorState::idle;
  EXPECT_FALSE(animation.pass());
  EXPECT_EQ(item_->shown_frame(), 22u);
  EXPECT_EQ(item_->title(), "Taviren Voice");
  EXPECT_EQ(item_->label(), "");
}

TEST_F(TrayItemIconTest, CallsAfterTheItemIsGoneDoNothing) {
  auto icon = TrayItemIcon::create(item_, inline_);
  item_.reset();
  icon->show_frame(3);
  icon->set_tooltip("Taviren Voice");
  icon->set_title("0:01");
  icon->show_idle();
}

}  // namespace
}  // namespace tv::tray::gtk
