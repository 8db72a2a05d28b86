// The real pages in the program's own windows: each loads under the served
// policy, the overlay follows the views the session emits, and the main
// window moves from onboarding to the shell. A script that runs before every
// page records what a user would never see: policy violations, uncaught
// errors, unhandled rejections and console errors.
#include "config/app_context.hpp"
#include "desktop/app.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "lib/dispatch.hpp"
#include "lib/main_window.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eval;
using test::pump_for;

// The pages take longer to load than the framework's test page.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  return test::pump_until(done, limit);
}

// Records, from before any page script runs, what went wrong on the page.
constexpr const char* recorder_script = R"js(
window.__recorded = [];
const note = (what) => window.__recorded.push(String(what));
document.addEventListener('securitypolicyviolation', (e) => note(`violation ${e.violatedDirective} ${e.blockedURI}`));
window.addEventListener('error', (e) => note(`error ${e.message}`));
window.addEventListener('unhandledrejection', (e) => note(`unhandled rejection ${e.reason}`));
const error = console.error.bind(console);
console.error = (...args) => { note(`console ${args.join(' ')}`); error(...args); };
)js";

class Pages : public test::ProgramTest {
 protected:
  Pages() : ProgramTest("tv-gui-pages-") {}

  // The program's own set-up, then every page loaded again with the recorder.
  void start() {
    create_app(main_window_);
    if (HasFatalFailure()) return;
    // No plugins: single instance, deep links, start at login and the updater
    // are not what the pages are tested for here.
    router_ = make_command_router(command_ports(*app_));
    auto set_up = setup(*app_, {.runtime = runtime_,
                                .data_dir = home_ / "data" / "app",
                                .autostarted = false,
                                .lifetime = lifetime_});
    ASSERT_TRUE(set_up) << set_up.error();
    for (const auto& d : config::window_definitions()) {
      auto* manager = webkit_web_view_get_user_content_manager(view(d.label));
      WebKitUserScript* script =
          webkit_user_script_new(recorder_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      webkit_user_script_unref(script);
      reload(d.label);
    }
  }

  void reload(std::string_view label) {
    auto* v = view(label);
    eval(v, "window.__reloading = true; return true;");
    webkit_web_view_reload(v);
    ASSERT_TRUE(pump_until([&] {
      return eval(v, "return window.__reloading !== true && Array.isArray(window.__recorded) && "
                     "document.getElementById('app')?.childElementCount > 0;") == "true";
    })) << label;
  }

  // True once the script body's result is the text `expected`.
  bool wait_for(std::string_view label, const std::string& body, const std::string& expected) {
    return pump_until([&] { return eval(view(label), body) == expected; });
  }

  std::string recorded(std::string_view label) {
    return eval(view(label), "return JSON.stringify(window.__recorded);").value_or("no answer");
  }

  void screenshot(const std::string& name) {
    pump_for(600ms);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_TRUE(shot);
    fs::create_directories(TV_ARTIFACTS_DIR);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (fs::path(TV_ARTIFACTS_DIR) / name).c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }

  WebKitWebView* view(std::string_view label) { return backend_->web_view(label); }

  MainWindowBehaviour main_window_{wall_clock_ms, [](desktop::App&) {}};
};

TEST_F(Pages, EachWindowLoadsCleanly) {
  start();
  for (const auto& d : config::window_definitions()) {
    EXPECT_EQ(eval(view(d.label), "return location.origin;"), "app://localhost") << d.label;
  }
  EXPECT_TRUE(wait_for("overlay", "return document.querySelector('.pill')?.dataset.view ?? 'none';", "starting"));
  pump_for(1s);
  for (const auto& d : config::window_definitions()) EXPECT_EQ(recorded(d.label), "[]") << d.label;
  // The recorder is live: what a page does wrong shows up.
  eval(view("ai-panel"), "console.error('probe'); Promise.reject('late'); return true;");
  EXPECT_TRUE(wait_for("ai-panel", "return JSON.stringify(window.__recorded);",
                       R"(["console probe","unhandled rejection late"])"));
}

TEST_F(Pages, TheOverlayFollowsEmittedViews) {
  start();
  backend_->show("overlay");
  const std::string status = "return document.querySelector('.status-line')?.textContent ?? '';";
  const std::string shown_view = "return document.querySelector('.pill')?.dataset.view ?? '';";

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "listening"}, {"text", "Сайн байна уу"}});
  EXPECT_TRUE(wait_for("overlay", status, "Сайн байна уу"));
  app_->emit_to("overlay", "session://level", 0.043);
  EXPECT_TRUE(wait_for("overlay", "return document.querySelector('.pill').dataset.level;", "0.500"));
  screenshot("gui-overlay-listening.png");

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "finalizing"}});
  EXPECT_TRUE(wait_for("overlay", shown_view, "finalizing"));
  EXPECT_EQ(eval(view("overlay"), "return document.querySelector('.pill').dataset.level;"), "0.000");

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "error"}, {"code", "inject-blocked"}});
  EXPECT_TRUE(wait_for("overlay", status, "Энд бичих боломжгүй. Текст хуулагдсан — Ctrl+V дарна уу."));
  screenshot("gui-overlay-error.png");

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "done"}});
  EXPECT_TRUE(wait_for("overlay", shown_view, "done"));
  EXPECT_EQ(recorded("overlay"), "[]");
}

TEST_F(Pages, MainShowsOnboardingThenTheShellWithItsTabs) {
  start();
  auto present = [&](const std::string& selector) {
    return "return String(document.querySelector('" + selector + "') !== null);";
  };
  // A fresh data directory: onboarding.
  ASSERT_TRUE(wait_for("main", present(".onboarding"), "true"));
  screenshot("gui-main-onboarding.png");
  eval(view("main"), "document.querySelector('.onboarding button').click(); return true;");
  ASSERT_TRUE(wait_for("main", present(".shell"), "true"));

  // `onboarded` is stored: the page opens on the shell from now on.
  reload("main");
  ASSERT_TRUE(wait_for("main", present(".shell"), "true"));
  EXPECT_EQ(eval(view("main"), "return document.querySelector('[aria-current=\"page\"]').dataset.tab;"), "home");
  for (const auto* tab : {"history", "settings", "home"}) {
    eval(view("main"), std::string("document.querySelector('[data-tab=\"") + tab + "\"]').click(); return true;");
    EXPECT_TRUE(wait_for("main", "return document.querySelector('[aria-current=\"page\"]').dataset.tab;", tab)) << tab;
  }
  EXPECT_TRUE(wait_for("main", present(".card .btn-primary"), "true"));
  screenshot("gui-main-shell.png");
  EXPECT_EQ(recorded("main"), "[]");
}

}  // namespace
}  // namespace tv
