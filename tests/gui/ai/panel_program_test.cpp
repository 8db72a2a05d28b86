// The AI panel as a user meets it: the program's own set-up with its real
// pages, signed in against a tenant of the development service. A session
// is opened through the UI port over a focused GTK entry; keys typed through
// XTest reach the panel's page, and the picked rewrite lands in the entry.
#include "ai/panel_state.hpp"
#include "auth/auth_manager.hpp"
#include "auth/secret/secret_token_store.hpp"
#include "config/app_context.hpp"
#include "desktop/app_emitter.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "runtime/clock.hpp"
#include "support/dev_service.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "support/text_window.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Xlib's macros (None, Status, …) come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eval;

constexpr std::string_view panel = "ai-panel";
const std::string original = "сайн байна уу";
// The development service's rewrite for the operation of hotkey "1" in the
// settings' tone.
const std::string rewrite = "[clean/formal] " + original;

// Every wait has a deadline: the page and the service answer in far less.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  return test::pump_until(done, limit);
}

struct HistoryRow {
  std::string mode;
  std::string processed;  // "" when absent
  std::string operation;  // "" when absent
  // "operation/tone:text selected edited" of its rewrites.
  std::vector<std::string> results;
};

class PanelProgram : public test::ProgramTest {
 protected:
  PanelProgram() : ProgramTest("tv-gui-ai-") {}

  void SetUp() override {
    ProgramTest::SetUp();
    keychain_.remove();
  }

  void TearDown() override {
    ::unsetenv("TAVIREN_API_URL");
    ::unsetenv("TAVIREN_WEB_URL");
    port_.reset();
    entry_.reset();
    ProgramTest::TearDown();
    keychain_.remove();
  }

  // The program as run() sets it up, signed in through the keychain; returns
  // once the panel's page is ready and the account is known.
  void start() {
    ::setenv("TAVIREN_API_URL", service_.base_url().c_str(), 1);
    ::setenv("TAVIREN_WEB_URL", service_.base_url().c_str(), 1);
    auto session = service_.control("POST", "/account/session", nlohmann::json::object());
    ASSERT_TRUE(keychain_.set(session.at("refreshToken").get<std::string>()));
    create_app();
    if (HasFatalFailure()) return;
    auto set = set_up();
    ASSERT_TRUE(set) << set.error();
    const std::shared_ptr<const app::ai_panel::PanelParts> panel_parts = made_->panel;
    ASSERT_TRUE(pump_until([&] {
      return eval(view(panel), "return document.getElementById('app')?.childElementCount > 0;") == "true";
    }));
    auto manager = made_->commands.auth.auth;
    ASSERT_TRUE(manager);
    ASSERT_TRUE(pump_until([&] { return std::holds_alternative<auth::SignedIn>(manager->auth_snapshot()); }))
        << "the stored session was not taken up";
    entry_ = std::make_unique<testing::TextWindow>();
    port_ = std::make_unique<app::dictation::AppUiPort>(
        app::dictation::AppUiPort::Parts{.app = app_,
                                         .events = app_emitter(*app_),
                                         .error_counter = {},
                                         .escape_cancel = {},
                                         .indicator = nullptr,
                                         .panel = panel_parts->state,
                                         .focus = panel_parts->focus});
  }

  // A dictation made with the AI shortcut has ended: the session's port
  // opens the panel over the entry, which has the focus.
  void open_panel() {
    entry_->focus();
    port_->open_ai_panel(ui::AiDraft{.text = original,
                                     .words = 3,
                                     .duration_ms = 1800,
                                     .language = "mn-MN",
                                     .engine = speech::EngineName::google_cloud,
                                     .fallback = std::nullopt});
    ASSERT_TRUE(pump_until([&] { return shows(".op[data-operation=\"clean\"]") && shows(".original"); }))
        << "the page shows the session and its operations";
    EXPECT_EQ(text_of(".original"), original);
    ASSERT_TRUE(pump_until([&] { return has_focus(panel_window()); })) << "the panel takes the keyboard";
  }

  fs::path data_dir() const { return home_ / "data" / "app"; }
  WebKitWebView* view(std::string_view label) { return backend_->web_view(label); }
  GtkWidget* panel_window() { return gtk_widget_get_toplevel(GTK_WIDGET(view(panel))); }
  bool panel_visible() { return backend_->is_visible(panel); }
  bool has_focus(GtkWidget* toplevel) { return gtk_window_is_active(GTK_WINDOW(toplevel)); }

  bool shows(const std::string& selector) {
    return eval(view(panel), "return String(document.querySelector('" + selector + "') !== null);") == "true";
  }
  std::string text_of(const std::string& selector) {
    return eval(view(panel), "return document.querySelector('" + selector + "')?.textContent.trim() ?? '';")
        .value_or("no answer");
  }

  // One key typed on the keyboard, through XTest.
  void type_key(KeySym key) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XCloseDisplay(display);
  }

  bool session_open() {
    auto state = made_->commands.ai.panel;
    return state && state->copy().has_value();
  }

  std::vector<HistoryRow> history() {
    std::vector<HistoryRow> rows;
    SQLite::Database db((data_dir() / "voice.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT id, mode, coalesce(processed_text, ''), coalesce(operation, '') FROM history "
                            "WHERE deleted_at IS NULL ORDER BY created_at, rowid");
    while (query.executeStep()) {
      HistoryRow row{
          query.getColumn(1).getString(), query.getColumn(2).getString(), query.getColumn(3).getString(), {}};
      SQLite::Statement results(db,
                                "SELECT operation || '/' || tone || ':' || text || ' ' || selected || ' ' || edited "
                                "FROM ai_results WHERE history_id = ? ORDER BY rowid");
      results.bind(1, query.getColumn(0).getString());
      while (results.executeStep()) row.results.push_back(results.getColumn(0).getString());
      rows.push_back(std::move(row));
    }
    return rows;
  }

  test::DevService service_;
  auth::SecretTokenStore keychain_{std::string(config::identity().identifier)};
  std::unique_ptr<app::dictation::AppUiPort> port_;
  std::unique_ptr<testing::TextWindow> entry_;
};

TEST_F(PanelProgram, TheHotkeyThenEnterPutsTheRewriteWhereTheUserWroteAndKeepsIt) {
  start();
  if (HasFatalFailure()) return;
  open_panel();
  if (HasFatalFailure()) return;

  type_key(XK_1);
  ASSERT_TRUE(pump_until([&] { return text_of(".result") == rewrite && !shows(".caret"); }))
      << "the rewrite streams in and ends: " << text_of(".result");
  type_key(XK_Return);

  EXPECT_TRUE(pump_until([&] { return entry_->text() == rewrite; })) << "the entry holds: " << entry_->text();
  EXPECT_FALSE(panel_visible());
  EXPECT_FALSE(session_open());
  ASSERT_TRUE(pump_until([&] { return history().size() == 1; }));
  const HistoryRow row = history().at(0);
  EXPECT_EQ(row.mode, "AI");
  EXPECT_EQ(row.processed, rewrite);
  EXPECT_EQ(row.operation, "clean");
  EXPECT_EQ(row.results, std::vector<std::string>{"clean/formal:" + rewrite + " 1 0"});

  // The next session takes the keyboard again, though the focus has gone
  // back to the entry since the last key typed in the panel.
  open_panel();
  if (HasFatalFailure()) return;
  type_key(XK_Escape);
  EXPECT_TRUE(pump_until([&] { return !session_open() && !panel_visible(); }));
}

TEST_F(PanelProgram, ACloseRequestEndsTheSessionAndKeepsTheWindowForTheNext) {
  start();
  if (HasFatalFailure()) return;
  open_panel();
  if (HasFatalFailure()) return;

  gtk_window_close(GTK_WINDOW(panel_window()));
  EXPECT_TRUE(pump_until([&] { return !session_open() && !panel_visible(); })) << "ended as with nothing chosen";
  EXPECT_TRUE(pump_until([&] { return history().size() == 1; }));
  EXPECT_EQ(history().at(0).mode, "FREE") << "the dictation is kept, with no rewrite";
  EXPECT_EQ(entry_->text(), "") << "nothing is inserted";

  // The window was kept: the next session shows in it.
  open_panel();
  EXPECT_TRUE(panel_visible());
  EXPECT_TRUE(session_open());
}

}  // namespace
}  // namespace tv
