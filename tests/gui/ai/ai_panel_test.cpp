// The AI panel in the running program: opened by the dictation's UI port
// over a focused text window, driven by keys from XTest, it puts the pick
// back where the user wrote; a close request ends the session and keeps the
// window.
#include "ai/panel_state.hpp"
#include "lib/ai_panel_window.hpp"
#include "lib/app_emitter.hpp"
#include "lib/dispatch.hpp"
#include "lib/main_window.hpp"
#include "lib/setup.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"
#include "ui/app_ui_port.hpp"
#include "x11/text_window.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace tv {
namespace {

using namespace std::chrono_literals;

class AiPanel : public test::ProgramTest {
 protected:
  AiPanel() : ProgramTest("tv-gui-ai-") {}

  void TearDown() override {
    if (keys_) XCloseDisplay(keys_);
    ProgramTest::TearDown();
  }

  void start() {
    main_window_.on_panel_close([this](desktop::App& app) { finish_ai_panel_with_nothing(app, router_); });
    create_app(main_window_);
    if (HasFatalFailure()) return;
    router_ = make_command_router(command_ports(*app_));
    auto set_up = setup(*app_, {.runtime = runtime_, .data_dir = home_ / "data" / "app", .autostarted = true,
                                .lifetime = lifetime_});
    ASSERT_TRUE(set_up) << set_up.error();
    ASSERT_TRUE(test::pump_until([&] { return page_ready(); }, 20s));
    keys_ = XOpenDisplay(nullptr);
    ASSERT_NE(keys_, nullptr);
  }

  bool page_ready() {
    return test::eval(backend_->web_view("ai-panel"), "return document.getElementById('app')?.childElementCount > 0;") ==
           "true";
  }

  bool panel_shows_session() {
    return test::eval(backend_->web_view("ai-panel"), "return !!document.querySelector('.panel');") == "true";
  }

  void open_panel(const std::string& text) {
    ui::AppUiPort port({.app = app_, .events = app_emitter(*app_), .clock = nullptr, .error_counter = {},
                        .escape_cancel = {}});
    port.open_ai_panel({.text = text, .words = 3, .duration_ms = 1500, .language = "mn-MN"});
    ASSERT_TRUE(test::pump_until([&] { return panel_shows_session(); }, 10s));
  }

  void tap(KeySym key) {
    KeyCode code = XKeysymToKeycode(keys_, key);
    XTestFakeKeyEvent(keys_, code, True, CurrentTime);
    XTestFakeKeyEvent(keys_, code, False, CurrentTime);
    XFlush(keys_);
  }

  bool session_open() {
    auto panel = app_->try_state<ai::PanelState>();
    return panel->copy().has_value();
  }

  std::string history_row() {
    SQLite::Database db((home_ / "data" / "app" / "voice.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT mode || '|' || original_text FROM history");
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }

  MainWindowBehaviour main_window_{wall_clock_ms, [](desktop::App&) {}};
  Display* keys_ = nullptr;
};

TEST_F(AiPanel, TheOriginalLandsInTheWindowTheUserWroteIn) {
  start();
  testing::TextWindow target;
  target.focus();
  target.pump_for(300ms);
  open_panel("сайн байна уу");
  EXPECT_TRUE(backend_->is_visible("ai-panel"));

  tap(XK_0);
  EXPECT_TRUE(target.pump_until([&] { return target.text() == "сайн байна уу"; }, 10s)) << target.text();
  EXPECT_FALSE(backend_->is_visible("ai-panel"));
  EXPECT_FALSE(session_open());
  EXPECT_TRUE(test::pump_until([&] { return history_row() == "FREE|сайн байна уу"; }, 5s)) << history_row();
}

TEST_F(AiPanel, ACloseRequestEndsTheSessionAndKeepsTheWindow) {
  start();
  open_panel("сайн уу");
  gtk_window_close(GTK_WINDOW(backend_->gtk_window("ai-panel")));
  EXPECT_TRUE(test::pump_until([&] { return !session_open() && !backend_->is_visible("ai-panel"); }, 10s));
  ASSERT_TRUE(backend_->has_window("ai-panel"));

  // The next session opens in the same window.
  open_panel("дахин");
  EXPECT_TRUE(backend_->is_visible("ai-panel"));
}

}  // namespace
}  // namespace tv
