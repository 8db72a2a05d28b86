// The real pages in the program's own windows: each loads under the served
// policy, the overlay follows the views the session emits, and the main
// window moves from onboarding to the shell. A script that runs before every
// page records what a user would never see: policy violations, uncaught
// errors, unhandled rejections and console errors.
#include "auth/auth_manager.hpp"
#include "commands/auth/auth_commands.hpp"
#include "config/app_context.hpp"
#include "desktop/app.hpp"
#include "desktop/autostart.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "history/save.hpp"
#include "keyboard/shortcuts.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "net/http_client.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "support/dev_service.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eval;
using test::pump_for;

// Local time is UTC+8 all year, set before any web process starts so that the
// pages have it too.
const bool utc_plus_8 = ::setenv("TZ", "Asia/Shanghai", 1) == 0;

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
  // `before` adds what run() makes before set-up (deep links, start at
  // login) for set-up to take.
  void start(const std::function<void()>& before = {}) {
    create_app();
    if (HasFatalFailure()) return;
    if (before) before();
    // No plugins: start at login and the application entry are not what the
    // pages are tested for here.
    auto set = set_up();
    ASSERT_TRUE(set) << set.error();
    for (const auto& d : config::window_definitions()) {
      auto* manager = webkit_web_view_get_user_content_manager(view(d.label));
      WebKitUserScript* script = webkit_user_script_new(recorder_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                        nullptr);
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
      return eval(v,
                  "return window.__reloading !== true && Array.isArray(window.__recorded) && "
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
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    ASSERT_TRUE(shot);
    fs::create_directories(TV_ARTIFACTS_DIR);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (fs::path(TV_ARTIFACTS_DIR) / name).c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }

  WebKitWebView* view(std::string_view label) { return backend_->web_view(label); }

  // Runs `script` (statements of an async function) in the main page and says whether it finished.
  void run(const std::string& script) { ASSERT_EQ(eval(view("main"), script + " return true;"), "true") << script; }

  void click(const std::string& selector) { run("document.querySelector('" + selector + "').click();"); }

  bool shows(const std::string& selector) {
    return wait_for("main", "return String(document.querySelector('" + selector + "') !== null);", "true");
  }

  // The texts of the elements that match, joined by "|".
  std::string texts(const std::string& selector) {
    return eval(view("main"), "return [...document.querySelectorAll('" + selector +
                                  "')].map((e) => e.textContent.trim()).join('|');")
        .value_or("no answer");
  }

  // Stores `onboarded` through the page's own bridge and loads the page again: the shell.
  void onboard() {
    run("const ipc = window.__TAVIREN_IPC__; const s = await ipc.invoke('settings_get', {});"
        "await ipc.invoke('settings_update', {settings: {...s, onboarded: true}});");
    reload("main");
    ASSERT_TRUE(shows(".shell"));
  }

  // True once the element's "aria-checked" reads `checked`.
  bool checked_becomes(const std::string& selector, bool checked) {
    return wait_for("main", "return document.querySelector('" + selector + "').getAttribute('aria-checked');",
                    checked ? "true" : "false");
  }

  void open_tab(const std::string& tab) {
    click("[data-tab=\"" + tab + "\"]");
    ASSERT_TRUE(wait_for("main", "return document.querySelector('[aria-current=\"page\"]').dataset.tab;", tab));
  }

  // The Settings record as voice.db holds it.
  nlohmann::json stored_settings() {
    SQLite::Database db((home_ / "data" / "app" / "voice.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT value FROM settings WHERE key = 'app'");
    if (!query.executeStep()) return nullptr;
    return nlohmann::json::parse(query.getColumn(0).getString());
  }

  // Shows the main window and gives it the keyboard, as a click into it would.
  void focus_main() {
    backend_->show("main");
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view("main")));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
    GdkWindow* window = gtk_widget_get_window(top);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
    gtk_widget_grab_focus(GTK_WIDGET(view("main")));
    pump_for(200ms);
  }

  // Presses the keys in order through XTest, then releases them in reverse.
  void press_chord(std::initializer_list<KeySym> keys) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    for (KeySym key : keys) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
      XFlush(display);
      pump_for(60ms);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
      XFlush(display);
      pump_for(60ms);
    }
    XCloseDisplay(display);
  }

  bool shortcuts_paused() { return made_->commands.shortcuts.shortcuts->keyboard().snapshot().paused; }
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

  app_->emit_to("overlay", "session://overlay",
                nlohmann::ordered_json{{"view", "listening"}, {"text", "Сайн байна уу"}});
  EXPECT_TRUE(wait_for("overlay", status, "Сайн байна уу"));
  app_->emit_to("overlay", "session://level", 0.043);
  EXPECT_TRUE(wait_for("overlay", "return document.querySelector('.pill').dataset.level;", "0.500"));
  // The page eases the halo, the rim and the mark toward the level in its own frames.
  const std::string looks =
      "const shown = (part) => getComputedStyle(document.querySelector(part));"
      "return [Number(shown('.halo').opacity).toFixed(2), Number(shown('.rim').opacity).toFixed(2),"
      "        new DOMMatrix(shown('.icon-slot').transform).a.toFixed(3)].join(' ');";
  EXPECT_TRUE(wait_for("overlay", looks, "0.49 0.85 1.045"));
  screenshot("gui-overlay-listening.png");

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "finalizing"}});
  EXPECT_TRUE(wait_for("overlay", shown_view, "finalizing"));
  EXPECT_EQ(eval(view("overlay"), "return document.querySelector('.pill').dataset.level;"), "0.000");

  app_->emit_to("overlay", "session://overlay",
                nlohmann::ordered_json{{"view", "error"}, {"code", "inject-blocked"}});
  EXPECT_TRUE(wait_for("overlay", status, "Энд бичих боломжгүй. Текст хуулагдсан — Ctrl+V дарна уу."));
  screenshot("gui-overlay-error.png");

  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"view", "done"}});
  EXPECT_TRUE(wait_for("overlay", shown_view, "done"));
  EXPECT_EQ(recorded("overlay"), "[]");
}

// Where nothing blends windows (no compositing manager, as on this X server)
// the overlay and the AI panel are cut to what their pages draw: around it
// the window below shows, not a painted rectangle.
class ShapedWindows : public Pages {
 protected:
  static constexpr guint32 below_colour = 0x00ff00;

  struct Box {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  };

  void TearDown() override {
    if (below_) gtk_widget_destroy(below_);
    Pages::TearDown();
  }

  // The program, with the user's application under its windows: plain
  // green over the whole screen, taking clicks.
  void start_over_an_application() {
    start();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()))
        << "the test needs a desktop without compositing";
    below_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(below_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(below_), 1280, 800);
    gtk_window_move(GTK_WINDOW(below_), 0, 0);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: #00ff00; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(below_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_events(below_, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(below_, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       ++*static_cast<int*>(data);
                       return TRUE;
                     }),
                     &clicks_);
    gtk_widget_show(below_);
    ASSERT_TRUE(pump_until(
        [&] { return gtk_widget_get_mapped(below_) && screen_pixels(5, 5, 1, 1) == std::vector{below_colour}; }));
  }

  // Shows a window of the program at `position` (none: where it goes) and
  // returns once it is mapped there.
  void show(std::string_view label, std::optional<desktop::Position> position) {
    backend_->show(label);
    if (position) backend_->set_position(label, *position);
    GtkWidget* window = backend_->gtk_window(label);
    ASSERT_TRUE(pump_until([&] {
      GdkWindow* w = gtk_widget_get_window(window);
      if (!w || !gtk_widget_get_mapped(window)) return false;
      gdk_window_get_origin(w, &origin_.x, &origin_.y);
      return !position || (origin_.x == position->x && origin_.y == position->y);
    }));
    gtk_window_get_size(GTK_WINDOW(window), &size_.width, &size_.height);
  }

  // The screen's pixels as 0xRRGGBB, row by row.
  std::vector<guint32> screen_pixels(int x, int y, int width, int height) {
    std::vector<guint32> out;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!shot) return out;
    const guchar* data = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const guchar* p = data + row * stride + col * channels;
        out.push_back(static_cast<guint32>(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    }
    g_object_unref(shot);
    return out;
  }

  // The pixel of the shown window at its own coordinates.
  guint32 pixel(int x, int y) {
    auto one = screen_pixels(origin_.x + x, origin_.y + y, 1, 1);
    return one.empty() ? 0 : one[0];
  }

  // The box of the page's element as laid out, in the window's coordinates.
  Box box_of(std::string_view label, const std::string& selector) {
    auto text = eval(view(label), "const e = document.querySelector('" + selector +
                                      "'); return e ? [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight]"
                                      ".join(',') : '0,0,0,0';")
                    .value_or("0,0,0,0");
    Box box{};
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.width, &box.height);
    return box;
  }

  // Pixels of the shown window outside `box`, or on a corner pixel it rounds
  // off, that are not the window below's: none once the cut is on.
  int painted_outside(const Box& box) {
    auto shot = screen_pixels(origin_.x, origin_.y, size_.width, size_.height);
    if (shot.size() != static_cast<std::size_t>(size_.width * size_.height)) return -1;
    int painted = 0;
    for (int y = 0; y < size_.height; ++y) {
      for (int x = 0; x < size_.width; ++x) {
        bool corner = (x == box.x || x == box.x + box.width - 1) && (y == box.y || y == box.y + box.height - 1);
        if ((!box.contains(x, y) || corner) && shot[y * size_.width + x] != below_colour) ++painted;
      }
    }
    return painted;
  }

  GtkWidget* below_ = nullptr;
  int clicks_ = 0;
  desktop::Position origin_;
  desktop::Size size_;
  const std::string shown_view_ = "return document.querySelector('.pill')?.dataset.view ?? '';";
};

// The pill follows its view, clicks go below it, and a compositing manager
// coming and going takes the cut off and puts it back.
TEST_F(ShapedWindows, TheOverlayShowsOnlyItsPill) {
  start_over_an_application();
  ASSERT_NO_FATAL_FAILURE(show("overlay", desktop::Position{100, 100}));
  ASSERT_TRUE(wait_for("overlay", shown_view_, "starting"));
  Box starting = box_of("overlay", ".pill");
  ASSERT_GT(starting.width, 0);
  EXPECT_TRUE(pump_until([&] { return painted_outside(starting) == 0; })) << painted_outside(starting);
  pump_for(600ms);  // the pop-in has ended
  EXPECT_EQ(painted_outside(starting), 0);
  EXPECT_NE(pixel(starting.x + starting.width / 2, starting.y + starting.height / 2), below_colour)
      << "the pill shows";
  screenshot("gui-overlay-shaped-starting.png");

  // An error's two lines take the whole width: the cut follows the pill.
  app_->emit_to("overlay", "session://overlay",
                nlohmann::ordered_json{{"view", "error"}, {"code", "inject-blocked"}});
  ASSERT_TRUE(wait_for("overlay", shown_view_, "error"));
  ASSERT_TRUE(pump_until([&] { return box_of("overlay", ".pill").width > starting.width; }));
  Box error = box_of("overlay", ".pill");
  const int beside_the_old_pill = starting.x - 4;
  EXPECT_TRUE(pump_until([&] { return pixel(beside_the_old_pill, error.y + error.height / 2) != below_colour; }))
      << "the wider pill shows where the old cut ended";
  pump_for(800ms);  // the shake has ended
  EXPECT_EQ(painted_outside(error), 0);
  screenshot("gui-overlay-shaped-error.png");

  // Clicks still go to the application below, on the pill too.
  Display* user = XOpenDisplay(nullptr);
  ASSERT_TRUE(user);
  XTestFakeMotionEvent(user, -1, origin_.x + error.x + error.width / 2, origin_.y + error.y + error.height / 2,
                       CurrentTime);
  XTestFakeButtonEvent(user, 1, True, CurrentTime);
  XTestFakeButtonEvent(user, 1, False, CurrentTime);
  XSync(user, False);
  EXPECT_TRUE(pump_until([&] { return clicks_ > 0; }, 5s));

  // A compositing manager takes its selection: it blends windows, so the cut
  // comes off (this server cannot blend, so the whole rectangle shows).
  Window manager = XCreateSimpleWindow(user, DefaultRootWindow(user), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(user, XInternAtom(user, "_NET_WM_CM_S0", False), manager, CurrentTime);
  XSync(user, False);
  EXPECT_TRUE(pump_until([&] { return gdk_screen_is_composited(gdk_screen_get_default()); }));
  EXPECT_TRUE(pump_until([&] { return pixel(1, 1) != below_colour; })) << "the whole window shows";
  screenshot("gui-overlay-with-a-compositing-manager-on-a-server-without-blending.png");
  // It goes away: the cut is back.
  XDestroyWindow(user, manager);
  XSync(user, False);
  EXPECT_TRUE(pump_until([&] { return !gdk_screen_is_composited(gdk_screen_get_default()); }));
  EXPECT_TRUE(pump_until([&] { return painted_outside(error) == 0; })) << painted_outside(error);
  XCloseDisplay(user);
}

TEST_F(ShapedWindows, TheAiPanelShowsOnlyItsRoundedCard) {
  start_over_an_application();
  app_->emit_to("ai-panel", "ai://open",
                nlohmann::ordered_json{{"sessionId", "s-1"},
                                       {"original", "сайн байна уу"},
                                       {"words", 3},
                                       {"durationMs", 1800},
                                       {"language", "mn-MN"},
                                       {"results", nlohmann::ordered_json::array()}});
  ASSERT_TRUE(wait_for("ai-panel", "return String(document.querySelector('.panel') !== null);", "true"));
  backend_->center("ai-panel");
  ASSERT_NO_FATAL_FAILURE(show("ai-panel", std::nullopt));
  Box card = box_of("ai-panel", ".panel");
  ASSERT_GT(card.width, 0);
  EXPECT_TRUE(pump_until([&] { return painted_outside(card) == 0; })) << painted_outside(card);
  EXPECT_NE(pixel(card.x + card.width / 2, card.y + card.height / 2), below_colour) << "the card shows";
  screenshot("gui-ai-panel-shaped.png");
}

TEST_F(Pages, MainShowsOnboardingThenTheShellWithItsTabs) {
  start();
  // A fresh data directory: onboarding; once `onboarded` is stored, the shell.
  ASSERT_TRUE(shows(".onboarding"));
  screenshot("gui-main-onboarding.png");
  onboard();
  EXPECT_EQ(eval(view("main"), "return document.querySelector('[aria-current=\"page\"]').dataset.tab;"), "home");
  for (const auto* tab : {"history", "settings", "home"}) {
    eval(view("main"), std::string("document.querySelector('[data-tab=\"") + tab + "\"]').click(); return true;");
    EXPECT_TRUE(wait_for("main", "return document.querySelector('[aria-current=\"page\"]').dataset.tab;", tab))
        << tab;
  }
  EXPECT_TRUE(shows(".card .btn-primary"));
  screenshot("gui-main-shell.png");
  EXPECT_EQ(recorded("main"), "[]");
}

TEST_F(Pages, SettingsStoreQuickTogglesAndARecordedShortcut) {
  start();
  onboard();
  focus_main();
  open_tab("settings");
  ASSERT_TRUE(shows(".settings-view [aria-labelledby=\"s-period\"]"));
  auto before = stored_settings();
  const bool cap = before.value("capitalizeFirst", true);
  const bool period = before.value("trailingPeriod", false);

  // Two switches in quick succession: both changes reach the stored record.
  click(".settings-view [aria-labelledby=\"s-cap\"]");
  click(".settings-view [aria-labelledby=\"s-period\"]");
  ASSERT_TRUE(pump_until([&] {
    auto now = stored_settings();
    return now.value("capitalizeFirst", cap) != cap && now.value("trailingPeriod", period) != period;
  })) << stored_settings().dump();
  EXPECT_TRUE(checked_becomes("[aria-labelledby=\"s-period\"]", !period));

  // A shortcut recorded from real keys: stored, shown, and the shortcuts resume.
  // The fields appear once the page has the shortcuts' status.
  ASSERT_TRUE(shows(".shortcut-field[data-action=\"basic\"] .change"));
  click(".shortcut-field[data-action=\"basic\"] .change");
  ASSERT_TRUE(shows(".shortcut-field[data-action=\"basic\"] .recording"));
  EXPECT_TRUE(shortcuts_paused());
  press_chord({XK_Control_L, XK_Shift_L, XK_s});
  EXPECT_TRUE(pump_until([&] { return stored_settings().value("basicShortcut", "") == "Ctrl+Shift+KeyS"; }))
      << stored_settings().dump();
  EXPECT_TRUE(wait_for("main",
                       "return [...document.querySelectorAll('.shortcut-field[data-action=\"basic\"] .kbd')]"
                       ".map((k) => k.textContent).join('+');",
                       "Ctrl+Shift+S"));
  EXPECT_TRUE(pump_until([&] { return !shortcuts_paused(); }));
  screenshot("gui-main-settings.png");
  EXPECT_EQ(recorded("main"), "[]");
}

TEST_F(Pages, HistoryListsInLocalTimeSearchesAndDeletes) {
  ASSERT_TRUE(utc_plus_8);
  start();
  auto local = made_->commands.history.local;
  ASSERT_TRUE(local);
  constexpr std::int64_t march_1_23_30_utc = 1740871800000;
  const std::pair<const char*, std::int64_t> dictations[] = {{"Сайн байна уу", march_1_23_30_utc},
                                                             {"Hello there", march_1_23_30_utc + 60'000},
                                                             {"Маргааш уулзъя", march_1_23_30_utc + 120'000}};
  for (const auto& [text, at] : dictations) {
    history::NewDictation dictation{
        .original_text = text, .stt_engine = "google-direct", .language = "mn-MN", .word_count = 2};
    ASSERT_TRUE(runtime::block_on(*runtime_, history::save_dictation(local->db, dictation, false, at))) << text;
  }
  onboard();
  open_tab("history");
  ASSERT_TRUE(shows(".history-item"));
  EXPECT_EQ(texts(".history-item .item-text"), "Маргааш уулзъя|Hello there|Сайн байна уу");
  EXPECT_EQ(texts(".history-item .item-meta").substr(0, 16), "2025-03-02 07:32");

  run("const field = document.querySelector('input.search'); field.value = 'сай';"
      "field.dispatchEvent(new Event('input'));");
  EXPECT_TRUE(pump_until([&] { return texts(".history-item .item-text") == "Сайн байна уу"; }));
  run("const field = document.querySelector('input.search'); field.value = '';"
      "field.dispatchEvent(new Event('input'));");
  EXPECT_TRUE(wait_for("main", "return String(document.querySelectorAll('.history-item').length);", "3"));

  click(".history-item .delete");
  ASSERT_TRUE(shows(".history-item .confirm-delete"));
  click(".history-item .confirm-delete");
  EXPECT_TRUE(wait_for("main", "return String(document.querySelectorAll('.history-item').length);", "2"));
  EXPECT_EQ(texts(".history-item .item-text"), "Hello there|Сайн байна уу");
  screenshot("gui-main-history.png");
  EXPECT_EQ(recorded("main"), "[]");
}

TEST_F(Pages, OnboardingSignsInChoosesAShortcutAndStoresIt) {
  test::DevService service;
  ::setenv("TAVIREN_API_URL", service.base_url().c_str(), 1);
  ::setenv("TAVIREN_WEB_URL", service.base_url().c_str(), 1);
  std::shared_ptr<desktop::DeepLinks> links;
  std::shared_ptr<desktop::Autostart> autostart;
  start([&] {
    links = std::make_shared<desktop::DeepLinks>(std::string(config::deep_link_scheme));
    deep_links_ = links;
    autostart =
        std::make_shared<desktop::Autostart>(desktop::Autostart::default_entry(config::identity().identifier),
                                             "/usr/bin/true", std::vector<std::string>{}, "Taviren Voice");
    ASSERT_TRUE(autostart->enable());
    autostart_ = autostart;
  });
  ::unsetenv("TAVIREN_API_URL");
  ::unsetenv("TAVIREN_WEB_URL");
  const std::string current = "return document.querySelector('.onboarding .step')?.dataset.step ?? '';";
  auto step = [&](const std::string& key) { return wait_for("main", current, key); };
  ASSERT_TRUE(step("welcome"));
  click(".onboarding .step .next");
  ASSERT_TRUE(step("signIn"));

  // No browser opens here: the step offers the address to open by hand.
  click(".onboarding .step .card .btn-primary");
  ASSERT_TRUE(wait_for("main",
                       "return String(document.querySelector('.onboarding .sign-in-by-hand input')?.value"
                       ".includes('/auth/desktop?state=') === true);",
                       "true"))
      << recorded("main");
  screenshot("gui-onboarding-sign-in-by-hand.png");

  // The browser's part of the sign-in: the service's page, then the deep link.
  auto manager = made_->commands.auth.auth;
  auto api = made_->commands.auth.api;
  ASSERT_TRUE(manager && api);
  std::string page_url;
  ASSERT_TRUE(commands::auth::start_login(*api, *manager, [&](std::string_view url) {
    page_url = url;
    return std::expected<void, std::string>();
  }));
  net::HttpClient browser;
  auto page = runtime::block_on(*runtime_, browser.send({.url = page_url}));
  ASSERT_TRUE(page);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(page->body, found, std::regex(R"re(id="continue" href="([^"]+)")re")))
      << page->body;
  links->deliver({std::regex_replace(found[1].str(), std::regex("&#38;"), "&")});
  // Signed in, the step moves on by itself (to the permission step where that shows).
  ASSERT_TRUE(pump_until([&] { return eval(view("main"), current) != "signIn"; }));
  if (eval(view("main"), current) == "permissions") click(".onboarding .step .later");
  ASSERT_TRUE(step("microphone"));
  click(".onboarding .step .later");
  ASSERT_TRUE(step("shortcut"));
  click(".onboarding [data-accelerator=\"Ctrl+Alt+Space\"]");
  ASSERT_TRUE(checked_becomes("[data-accelerator=\"Ctrl+Alt+Space\"]", true));
  click(".onboarding .step .next");
  ASSERT_TRUE(step("try"));
  click(".onboarding .step .next");
  ASSERT_TRUE(step("startup"));
  click(".onboarding [aria-labelledby=\"ob-autostart\"]");
  click(".onboarding .finish");
  ASSERT_TRUE(shows(".shell"));
  EXPECT_EQ(eval(view("main"), "return document.querySelector('[aria-current=\"page\"]').dataset.tab;"), "home");

  auto stored = stored_settings();
  EXPECT_EQ(stored.value("onboarded", false), true) << stored.dump();
  EXPECT_EQ(stored.value("basicShortcut", ""), "Ctrl+Alt+Space") << stored.dump();
  EXPECT_FALSE(fs::exists(desktop::Autostart::default_entry(config::identity().identifier)));
  screenshot("gui-main-after-onboarding.png");

  // The account page without a browser: its signed address is offered the
  // same way, in the sidebar.
  click("aside [aria-expanded]");
  click("[role=\"menuitem\"]");
  EXPECT_TRUE(wait_for("main",
                       "return String(document.querySelector('aside .sign-in-by-hand input')?.value"
                       ".includes('/auth/handoff?') === true);",
                       "true"))
      << recorded("main");
  screenshot("gui-main-account-page-by-hand.png");
  EXPECT_EQ(recorded("main"), "[]");
  // The keyring outlives the test: leave no session in it.
  run("await window.__TAVIREN_IPC__.invoke('auth_logout', {});");
}

}  // namespace
}  // namespace tv
