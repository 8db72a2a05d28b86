#include "tray/animation.hpp"

#include "support/fake_tray_icon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::tray {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

class AnimationTest : public ::testing::Test {
 protected:
  AnimationTest()
      : clock_(std::make_shared<runtime::ManualClock>()),
        icon_(std::make_shared<testing::FakeTrayIcon>()),
        indicator_(std::make_shared<TrayIndicator>(icon_, clock_)),
        animation_(indicator_) {
    clock_->advance(10s);
  }

  void enter(IndicatorState state) {
    std::lock_guard lock(indicator_->mutex);
    indicator_->state = state;
    indicator_->changed_at = clock_->now();
    indicator_->running = true;
  }
  // Passes n ticks; false when the animation ended on the way.
  bool run(int n) {
    for (int i = 0; i < n; ++i) {
      if (!animation_.pass()) return false;
      clock_->advance(indicator_tick);
    }
    return true;
  }
  bool running() {
    std::lock_guard lock(indicator_->mutex);
    return indicator_->running;
  }

  std::shared_ptr<runtime::ManualClock> clock_;
  std::shared_ptr<testing::FakeTrayIcon> icon_;
  std::shared_ptr<TrayIndicator> indicator_;
  IndicatorAnimation animation_;
};

TEST(Loudness, MapsLevelsOntoZeroToOne) {
  struct Case {
    float level;
    float loud;
  };
  const Case cases[] = {{0.0f, 0.0f},
                        {0.004f, 0.0f},
                        {-1.0f, 0.0f},
                        {0.043f, 0.5f},
                        {0.16f, 1.0f},
                        {0.9f, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(loudness(c.level), c.loud, 1e-4) << c.level;
}

TEST(ElapsedTitle, MinutesAndPaddedSeconds) {
  struct Case {
    std::chrono::milliseconds elapsed;
    const char* title;
  };
  const Case cases[] = {{0ms, "0:00"}, {999ms, "0:00"}, {59s, "0:59"}, {60s, "1:00"},
                        {65s, "1:05"}, {600s, "10:00"}, {-3s, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(elapsed_title(c.elapsed), c.title) << c.elapsed.count();
}

TEST_F(AnimationTest, SilenceCyclesTheQuietestFrames) {
  enter(IndicatorState::listening);
  animation_.begin();
  ASSERT_TRUE(run(7));
  EXPECT_EQ(icon_->frames, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0}));
  auto calls = icon_->take_calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "template 0");
  EXPECT_EQ(calls[1], "frame 0");
  EXPECT_EQ(calls[2], "tooltip Taviren Voice — бичиж байна…");
  EXPECT_EQ(calls[3], "title 0:00");
}

TEST_F(AnimationTest, LoudVoiceClimbsToTheTopStep) {
  enter(IndicatorState::listening);
  indicator_->level = 0.2f;
  ASSERT_TRUE(run(6));
  // smoothed: 0.85, 0.9775, ... -> step 3 at once, then 4.
  EXPECT_EQ(icon_->frames.front(), 9u);
  EXPECT_EQ((std::vector<std::size_t>(icon_->frames.end() - 3, icon_->frames.end())),
            (std::vector<std::size_t>{12, 13, 14}));
  // Slow release: one quiet pass keeps a high step.
  indicator_->level = 0.0f;
  ASSERT_TRUE(run(1));
  EXPECT_GE(icon_->frames.back(), 6u);
}

TEST_F(AnimationTest, NotFiniteLevelIsSilence) {
  enter(IndicatorState::listening);
  indicator_->level = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(run(3));
  EXPECT_EQ(icon_->frames, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(AnimationTest, TitleCountsFromTheChangeAndIsSetOnlyWhenItChanges) {
  enter(IndicatorState::listening);
  ASSERT_TRUE(run(700));  // 63 s
  Calls titles;
  for (auto& c : icon_->take_calls())
    if (c.starts_with("title")) titles.push_back(c);
  ASSERT_EQ(titles.size(), 63u);
  EXPECT_EQ(titles[59], "title 0:59");
  EXPECT_EQ(titles[60], "title 1:00");
}

TEST_F(AnimationTest, BusyLoopsAndDropsTheTitle) {
  enter(IndicatorState::listening);
  ASSERT_TRUE(run(1));
  icon_->take_calls();
  icon_->frames.clear();
  enter(IndicatorState::busy);
  ASSERT_TRUE(run(8));
  EXPECT_EQ(icon_->frames, (std::vector<std::size_t>{16, 17, 18, 19, 20, 15, 16, 17}));
  auto calls = icon_->take_calls();
  EXPECT_EQ(calls[1], "tooltip Taviren Voice — боловсруулж байна…");
  EXPECT_EQ(calls[2], "title <none>");
}

TEST_F(AnimationTest, DoneIsHeldThenIdleIsRestored) {
  enter(IndicatorState::done);
  ASSERT_TRUE(animation_.pass());
  clock_->advance(1099ms);
  ASSERT_TRUE(animation_.pass());
  EXPECT_EQ(icon_->frames, (std::vector<std::size_t>{21}));
  EXPECT_TRUE(running());
  icon_->take_calls();
  clock_->advance(1ms);
  EXPECT_FALSE(animation_.pass());
  EXPECT_FALSE(running());
  {
    std::lock_guard lock(indicator_->mutex);
    EXPECT_EQ(indicator_->state, IndicatorState::idle);
  }
  EXPECT_EQ(icon_->take_calls(), (Calls{"template 1", "title <none>", "idle", "tooltip Taviren Voice"}));
}

TEST_F(AnimationTest, DoneWithAClockThatWentBackIsNotYetOver) {
  enter(IndicatorState::done);
  {
    std::lock_guard lock(indicator_->mutex);
    indicator_->changed_at = clock_->now() + 5s;
  }
  EXPECT_TRUE(run(20));
}

TEST_F(AnimationTest, IdleEndsWithinOnePassWithoutTheDoneMark) {
  enter(IndicatorState::listening);
  ASSERT_TRUE(run(3));
  enter(IndicatorState::idle);
  EXPECT_FALSE(animation_.pass());
  EXPECT_FALSE(running());
  for (auto f : icon_->frames) EXPECT_LT(f, 15u);
  auto calls = icon_->take_calls();
  EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
            (Calls{"template 1", "title <none>", "idle", "tooltip Taviren Voice"}));
}

TEST_F(AnimationTest, ThreadEndsByItselfWhenIdle) {
  enter(IndicatorState::listening);
  ASSERT_TRUE(spawn_tray_indicator(indicator_));
  enter(IndicatorState::idle);
  for (int i = 0; i < 500 && running(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace tv::tray
