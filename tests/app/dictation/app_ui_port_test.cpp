/*
 * Checks how the dictation port turns overlay views, levels, escape switches and AI drafts into
 * window calls, events and a tray state. Two table tests first pin down the functions behind it,
 * one for the overlay's position and one for the next indicator state. The fixture then joins a
 * port to a window backend that records calls as strings and an emitter that keeps payloads. It
 * leaves out the indicator and panel by default, so tests that need them build a new port. Queued
 * error counts wait until the test runs the io_context.
 */
#include "app/dictation/app_ui_port.hpp"

#include "ai/panel_state.hpp"
#include "config/app_context.hpp"
#include "app/dictation/indicator_mapping.hpp"
#include "app/dictation/overlay_placement.hpp"
#include "support/fake_tray_icon.hpp"
#include "tray/tray_indicator.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <limits>
#include <map>
#include <thread>

namespace tv::app::dictation {
namespace {

using tray::IndicatorState;
using namespace std::chrono_literals;

// Windows as labels on a monitor; everything runs inline on the test's thread.
class PlacementBackend final : public desktop::Backend {
 public:
  // Together with post running its work on the spot, this makes window effects visible as soon as
  // a call on the port returns.
  bool on_main_thread() const override { return true; }
  bool post(std::function<void()> fn) override {
    fn();
    return true;
  }
  std::expected<void, std::string> create_window(const desktop::WindowDefinition& d, bool visible) override {
    // Creation is stored but not logged, so the windows made by the fixture don't show up in the
    // calls a test compares.
    visible_[std::string(d.label)] = visible;
    return {};
  }
  std::vector<std::string> window_labels() const override { return {}; }
  bool has_window(std::string_view label) const override { return visible_.contains(std::string(label)); }
  void show(std::string_view label) override {
    log("show " + std::string(label));
    visible_[std::string(label)] = true;
  }
  void hide(std::string_view label) override {
    log("hide " + std::string(label));
    visible_[std::string(label)] = false;
  }
  void focus(std::string_view label) override { log("focus " + std::string(label)); }
  void center(std::string_view label) override { log("center " + std::string(label)); }
  // Throws for a label that was never created, so asking about an unknown window fails the test
  // instead of passing as hidden.
  bool is_visible(std::string_view label) const override { return visible_.at(std::string(label)); }
  desktop::Size outer_size(std::string_view) const override { return window_size; }
  void set_position(std::string_view label, desktop::Position p) override {
    log("move " + std::string(label) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  double scale_factor(std::string_view) const override { return monitor.scale_factor; }
  std::optional<desktop::Monitor> primary_monitor() const override { return monitor; }
  std::optional<std::string> focused_window() const override { return std::nullopt; }
  void run_script(std::string_view, std::string) override {}
  void exit(int) override {}

  void log(std::string call) { calls.push_back(std::move(call)); }

  // Size and monitor are the same for whichever label is asked about. Tests change them before the
  // call that places the overlay.
  desktop::Monitor monitor{{0, 0}, {1920, 1080}, 1.0};
  desktop::Size window_size{400, 80};
  std::vector<std::string> calls;

 private:
  std::map<std::string, bool> visible_;
};

// Sizes are logical and the gap is 96 divided by the scale. In the first row x is (1920 - 400) / 2
// = 760 and y is 1080 - 80 - 96 = 904. In the last, x adds the monitor's own offset: 1280 + (1280
// - 200) / 2 = 1820.
TEST(OverlayPosition, BottomCentreNinetySixDevicePixelsUp) {
  struct Case {
    desktop::Monitor monitor;
    desktop::Size window;
    desktop::Position expected;
  };
  const Case cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, {400, 80}, {760, 904}},
      {{{1920, 0}, {2560, 1440}, 1.0}, {401, 80}, {1920 + 1079, 1264}},  // odd width rounds toward zero
      {{{0, 0}, {1280, 720}, 2.0}, {200, 40}, {540, 632}},               // 96 device pixels = 48 logical
      {{{1280, 0}, {1280, 720}, 2.0}, {200, 40}, {1820, 632}},
  };
  for (const auto& c : cases) {
    auto p = overlay_position(c.monitor, c.window);
    EXPECT_EQ(p.x, c.expected.x) << c.monitor.scale_factor;
    EXPECT_EQ(p.y, c.expected.y) << c.monitor.scale_factor;
  }
}

// The current state matters when the overlay hides: the same empty view keeps a done mark but
// turns busy into idle. Starting leads to listening from idle and from done alike.
TEST(IndicatorMapping, ViewsToStates) {
  using V = std::optional<ui::OverlayView>;
  struct Case {
    V view;
    IndicatorState current;
    IndicatorState next;
  };
  const Case cases[] = {
      {ui::view::Starting{}, IndicatorState::idle, IndicatorState::listening},
      {ui::view::Starting{}, IndicatorState::done, IndicatorState::listening},
      {ui::view::Listening{"сайн"}, IndicatorState::listening, IndicatorState::listening},
      {ui::view::Finalizing{}, IndicatorState::listening, IndicatorState::busy},
      {ui::view::Done{}, IndicatorState::busy, IndicatorState::done},
      {ui::view::Error{"network"}, IndicatorState::listening, IndicatorState::idle},
      {std::nullopt, IndicatorState::done, IndicatorState::done},  // a showing done mark is not cut short
      {std::nullopt, IndicatorState::busy, IndicatorState::idle},
  };
  for (const auto& c : cases) EXPECT_EQ(indicator_state_for(c.view, c.current), c.next);
}

class AppUiPortTest : public ::testing::Test {
 protected:
  AppUiPortTest() {
    backend_ = std::make_shared<PlacementBackend>();
    app_ = std::make_shared<desktop::App>(desktop::App::Parts{
        .backend = backend_, .tasks = io_.get_executor(), .url_opener = {}, .main_window = "main"});
    // The windows must exist before the port is driven, since without an overlay window it does
    // nothing. They start hidden because the overlay is placed when it goes from hidden to
    // visible.
    for (const auto& d : config::window_definitions()) backend_->create_window(d, false);
    clock_->advance(5s);
    // Built for each test but not handed to the default port; use_indicator() attaches it.
    indicator_ = std::make_shared<tray::TrayIndicator>(icon_, clock_);
    port_ = std::make_unique<AppUiPort>(options());
  }

  // The port over the fake parts, without the menu-bar animation or a panel.
  AppUiPort::Parts options() {
    // The functions read and write the fixture when called, so a test can change analytics_
    // without building a new port.
    return AppUiPort::Parts{
        .app = app_,
        .events = events_,
        .error_counter = {.product_analytics = [this] { return analytics_; },
                          .queue = [this](std::string code) -> runtime::Task<std::expected<void, std::string>> {
                            queued_.push_back(std::move(code));
                            co_return std::expected<void, std::string>{};
                          }},
        .escape_cancel = [this](bool on) { escape_.push_back(on); },
        .indicator = nullptr,
        .panel = nullptr,
        .focus = nullptr};
  }
  // Replaces the port, so call it before sending any view that the test wants to see on the
  // indicator.
  void use_indicator() {
    auto with = options();
    with.indicator = indicator_;
    port_ = std::make_unique<AppUiPort>(std::move(with));
  }

  // Payloads are dumped to text, so expectations compare the exact JSON, key order included, in
  // the order sent.
  std::vector<std::string> sent(std::string_view label, std::string_view event) {
    std::vector<std::string> out;
    for (const auto& s : events_->sent())
      if (s.label == label && s.event == event) out.push_back(s.payload.dump());
    return out;
  }
  // Copies the state under the lock because the animation thread may be using the same record.
  IndicatorState state() {
    std::lock_guard lock(indicator_->mutex);
    return indicator_->state;
  }
  // Keeps the animation thread out of the way: only the record is checked.
  void pretend_animating() {
    std::lock_guard lock(indicator_->mutex);
    // The port starts an animation thread only when none is marked as running, so this mark alone
    // holds it back.
    indicator_->running = true;
  }

  // Declared first so that it is destroyed last, after the app that holds its executor.
  boost::asio::io_context io_;
  std::shared_ptr<PlacementBackend> backend_;
  std::shared_ptr<desktop::App> app_;
  std::shared_ptr<events::RecordingEmitter> events_ = std::make_shared<events::RecordingEmitter>();
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(1'700'000'000'000);
  std::shared_ptr<tray::testing::FakeTrayIcon> icon_ = std::make_shared<tray::testing::FakeTrayIcon>();
  std::shared_ptr<tray::TrayIndicator> indicator_;
  // Three values matter: true, false and empty. Empty is treated like false.
  std::optional<bool> analytics_ = false;
  std::vector<std::string> queued_;
  std::vector<bool> escape_;
  // Declared last, so it is destroyed before the vectors its functions write to.
  std::unique_ptr<AppUiPort> port_;
};

// The exact call lists hold no focus entry, which is how the second half of the name is checked.
// The position is the third row of the table above: (1280 - 200) / 2 = 540 and 720 - 40 - 48 =
// 632.
TEST_F(AppUiPortTest, ShowingPlacesTheHiddenOverlayAndNeverFocusesIt) {
  backend_->monitor = {{0, 0}, {1280, 720}, 2.0};
  backend_->window_size = {200, 40};
  port_->set_overlay_state(ui::view::Starting{});
  port_->set_overlay_state(ui::view::Listening{"сайн"});  // already visible: not moved again
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"move overlay 540,632", "show overlay"}));
  EXPECT_EQ(sent("overlay", "session://overlay"),
            (std::vector<std::string>{R"({"view":"starting"})", R"({"view":"listening","text":"сайн"})"}));
  // The main window gets the same views, and on hiding it also gets a null that the overlay
  // doesn't.
  EXPECT_EQ(sent("main", "session://overlay").size(), 2u);

  port_->set_overlay_state(std::nullopt);
  EXPECT_EQ(backend_->calls.back(), "hide overlay");
  EXPECT_EQ(sent("main", "session://overlay").back(), "null");
  EXPECT_EQ(sent("overlay", "session://overlay").size(), 2u);  // hidden is not sent to the overlay

  // Cleared so the second showing can be compared whole: after a hide the overlay is placed again
  // before it is shown.
  backend_->calls.clear();
  port_->set_overlay_state(ui::view::Starting{});
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"move overlay 540,632", "show overlay"}));
}

// Success is an outcome with a null code. An ordinary error such as "network" reports its code
// without focusing any window.
TEST_F(AppUiPortTest, OutcomesGoToTheMainWindow) {
  port_->set_overlay_state(ui::view::Done{});
  port_->set_overlay_state(ui::view::Error{"network"});
  EXPECT_EQ(sent("main", "session://outcome"),
            (std::vector<std::string>{R"({"code":null})", R"({"code":"network"})"}));
  EXPECT_TRUE(std::none_of(backend_->calls.begin(), backend_->calls.end(),
                           [](const std::string& c) { return c.starts_with("focus"); }));
}

// Unlike other errors, this one raises the main window. The searches leave open the order and
// whatever else is called.
TEST_F(AppUiPortTest, MissingMicPermissionBringsTheMainWindowForward) {
  port_->set_overlay_state(ui::view::Error{"mic-permission-missing"});
  EXPECT_NE(std::find(backend_->calls.begin(), backend_->calls.end(), "show main"), backend_->calls.end());
  EXPECT_NE(std::find(backend_->calls.begin(), backend_->calls.end(), "focus main"), backend_->calls.end());
}

TEST_F(AppUiPortTest, ErrorsAreCountedOnlyWithProductAnalytics) {
  struct Case {
    std::optional<bool> analytics;
    std::size_t queued;
  };
  const Case cases[] = {{false, 0}, {std::nullopt, 0}, {true, 1}};
  for (const auto& c : cases) {
    analytics_ = c.analytics;
    queued_.clear();
    port_->set_overlay_state(ui::view::Error{"no-speech"});
    port_->set_overlay_state(ui::view::Done{});  // not an error: never counted
    // An io_context that has run out of work stays stopped, and run() would then return at once.
    // Restarting lets every pass of the loop carry out what the port queued.
    io_.restart();
    io_.run();
    // The count-and-value constructor gives an empty list for 0 and a single "no-speech" for 1, so
    // a count for Done would show up as an extra entry.
    EXPECT_EQ(queued_, std::vector<std::string>(c.queued, "no-speech"));
  }
}

TEST_F(AppUiPortTest, WithoutAnOverlayWindowNothingHappens) {
  // No windows are created on this backend, so has_window is false even for the overlay.
  auto bare = std::make_shared<PlacementBackend>();
  auto app = std::make_shared<desktop::App>(
      desktop::App::Parts{.backend = bare, .tasks = io_.get_executor(), .url_opener = {}, .main_window = "main"});
  AppUiPort port({.app = app,
                  .events = events_,
                  .error_counter = {},
                  .escape_cancel = {},
                  .indicator = indicator_,
                  .panel = nullptr,
                  .focus = nullptr});
  // This code would otherwise bring the main window forward and send events.
  port.set_overlay_state(ui::view::Error{"mic-permission-missing"});
  port.set_overlay_state(ui::view::Finalizing{});
  EXPECT_TRUE(events_->sent().empty());
  // An indicator is attached and Finalizing maps to busy, so idle shows that the port stopped
  // before touching the tray as well.
  EXPECT_EQ(state(), IndicatorState::idle);
}

TEST_F(AppUiPortTest, DrivesTheIndicatorRecord) {
  use_indicator();
  pretend_animating();
  // A level other than zero makes the reset on starting visible.
  indicator_->level = 0.5f;
  port_->set_overlay_state(ui::view::Starting{});
  EXPECT_EQ(state(), IndicatorState::listening);
  EXPECT_EQ(indicator_->level.load(), 0.0f);
  auto started = indicator_->changed_at;

  // Moving the clock means a fresh time stamp would differ from the first, so equality proves that
  // the stamp was left alone.
  clock_->advance(2s);
  port_->set_overlay_state(ui::view::Listening{"a"});  // same state: the elapsed time keeps counting
  EXPECT_EQ(indicator_->changed_at, started);

  port_->set_overlay_state(ui::view::Done{});
  port_->set_overlay_state(std::nullopt);  // 600 ms later the overlay hides; the done mark stays
  EXPECT_EQ(state(), IndicatorState::done);
  port_->set_overlay_state(ui::view::Error{"other"});
  EXPECT_EQ(state(), IndicatorState::idle);
}

TEST_F(AppUiPortTest, StartsOneAnimationThreadThatEndsByItself) {
  use_indicator();
  port_->set_overlay_state(ui::view::Starting{});
  {
    std::lock_guard lock(indicator_->mutex);
    // Checked without waiting, so the mark has to be set by the time the call returns and not at
    // some later point by the new thread.
    EXPECT_TRUE(indicator_->running);
  }
  port_->set_overlay_state(ui::view::Error{"network"});  // idle: the thread ends within a pass
  // Polls for at most 500 passes of 5 ms, about 2.5 seconds, and leaves early once the thread has
  // ended.
  for (int i = 0; i < 500; ++i) {
    {
      // The inner scope frees the lock before the sleep. Holding it would keep the animation
      // thread from taking it to clear the mark.
      std::lock_guard lock(indicator_->mutex);
      if (!indicator_->running) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(indicator_->mutex);
  EXPECT_FALSE(indicator_->running);
}

TEST_F(AppUiPortTest, LevelReachesOverlayAndIndicator) {
  use_indicator();
  port_->level(0.05f);
  port_->level(std::numeric_limits<float>::quiet_NaN());
  // Widened to double, 0.05f would print as 0.05000000074505806, so the port has to send the short
  // form. JSON has no NaN, which therefore arrives as null.
  EXPECT_EQ(sent("overlay", "session://level"), (std::vector<std::string>{"0.05", "null"}));
  // The indicator gets the raw value. NaN is unequal to itself, hence isnan.
  EXPECT_TRUE(std::isnan(indicator_->level.load()));
}

TEST_F(AppUiPortTest, EscapeCancelIsHandedToTheKeyboardLayer) {
  port_->set_escape_cancel(true);
  port_->set_escape_cancel(false);
  EXPECT_EQ(escape_, (std::vector<bool>{true, false}));
}

TEST_F(AppUiPortTest, AiPanelSessionIsReplacedAndThePanelFocused) {
  auto panel = std::make_shared<ai::PanelState>();
  auto with = options();
  with.panel = panel;
  port_ = std::make_unique<AppUiPort>(std::move(with));
  // The engine and fallback are part of the draft but don't appear in the JSON expected below.
  ui::AiDraft draft{.text = "сайн байна уу",
                    .words = 3,
                    .duration_ms = 1500,
                    .language = "mn-MN",
                    .engine = speech::EngineName::google_direct,
                    .fallback = std::nullopt};
  port_->open_ai_panel(draft);
  std::string first_id;
  {
    // The scope releases the panel before the second open, which has to write the session again.
    std::lock_guard lock(panel->mutex);
    ASSERT_TRUE(panel->session);
    first_id = panel->session->session_id;
  }
  port_->open_ai_panel(draft);
  auto opened = sent("ai-panel", "ai://open");
  ASSERT_EQ(opened.size(), 2u);
  // Parsed with key order kept, so that after the id is removed the rest can be compared as one
  // string.
  auto j = nlohmann::ordered_json::parse(opened[1]);
  std::lock_guard lock(panel->mutex);
  EXPECT_NE(panel->session->session_id, first_id);
  // The id changes with every open, so it is matched against the live session first and then
  // erased.
  EXPECT_EQ(j["sessionId"], panel->session->session_id);
  j.erase("sessionId");
  EXPECT_EQ(j.dump(),
            R"({"original":"сайн байна уу","words":3,"durationMs":1500,"language":"mn-MN","results":[]})");
  // Only the last three calls belong to the second open, as the first one left its own before
  // them. The panel is centred, shown and focused again even though it was already visible.
  EXPECT_EQ(std::vector<std::string>(backend_->calls.end() - 3, backend_->calls.end()),
            (std::vector<std::string>{"center ai-panel", "show ai-panel", "focus ai-panel"}));
}

}  // namespace
}  // namespace tv::app::dictation
