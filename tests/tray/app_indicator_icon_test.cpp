#include "tray/appindicator/app_indicator_icon.hpp"

#include "tray/animation.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <gtest/gtest.h>

namespace tv::tray {
namespace {

std::string text_of(const gchar* text) { return text ? text : ""; }

TEST(AppIndicatorIcon, TheAnimationReachesTheItem) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  AppIndicatorIcon::Images images;
  for (int i = 0; i < 22; ++i) images.frame_paths.push_back("/tmp/frame-" + std::to_string(i) + ".png");
  images.idle_path = "/tmp/idle.png";
  auto icon = AppIndicatorIcon::create("mn.taviren.voice.test", images, [](std::function<void()> fn) { fn(); });
  ASSERT_TRUE(icon);

  auto clock = std::make_shared<runtime::ManualClock>();
  auto indicator = std::make_shared<TrayIndicator>(icon, clock);
  indicator->state = IndicatorState::busy;
  indicator->running = true;
  IndicatorAnimation animation(indicator);
  animation.begin();
  ASSERT_TRUE(animation.pass());
  EXPECT_EQ(text_of(app_indicator_get_icon(icon->handle())), "/tmp/frame-15.png");
  EXPECT_EQ(text_of(app_indicator_get_title(icon->handle())), "Taviren Voice — боловсруулж байна…");

  indicator->state = IndicatorState::listening;
  ASSERT_TRUE(animation.pass());
  EXPECT_EQ(text_of(app_indicator_get_label(icon->handle())), "0:00");

  indicator->state = IndicatorState::idle;
  EXPECT_FALSE(animation.pass());
  EXPECT_EQ(text_of(app_indicator_get_icon(icon->handle())), "/tmp/idle.png");
  EXPECT_EQ(text_of(app_indicator_get_title(icon->handle())), "Taviren Voice");
  EXPECT_EQ(text_of(app_indicator_get_label(icon->handle())), "");
}

}  // namespace
}  // namespace tv::tray
