// The framework on a real X server with real web views, serving the test page.
#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "desktop/app.hpp"
#include "desktop/args.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/gtk/desktop_services.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "app/dispatch.hpp"
#include "app/plugins.hpp"
#include "keyboard/shortcuts.hpp"
#include "app/setup.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eval;
using test::pump_until;

// "resolved:<json>" or "rejected:<string>" for a command called from the page.
std::string invoke_in_page(WebKitWebView* view, const std::string& command, const std::string& args = "{}") {
  auto text = eval(view, "return await window.testPage.invoke('" + command + "', " + args +
                             ").then(v => 'resolved:' + JSON.stringify(v), e => 'rejected:' + "
                             "(typeof e === 'string' ? e : 'not a string: ' + e));");
  return text.value_or("no answer");
}

class Windows : public test::ProgramTest {
 protected:
  Windows() : ProgramTest("tv-gui-") {}

  // The program's own set-up of the framework, without its event loop.
  void start(std::vector<std::string> args = {"taviren-voice"}, bool autostarted = false) {
    create_app();
    if (HasFatalFailure()) return;
    instance_ = claim_instance(args);
    ASSERT_FALSE(instance_.exit_status);
    autostart_ = make_autostart();
    deep_links_ = make_deep_links(args);
    launches_ = instance_.launches;
    for (auto& plugin : program_plugins(autostart_)) {
      auto started = plugin.start(*app_);
      ASSERT_TRUE(started) << plugin.name;
      ASSERT_FALSE(started->exit_now) << plugin.name;
    }
    auto set = set_up(autostarted);
    ASSERT_TRUE(set) << set.error();
    for (const auto& d : config::window_definitions()) {
      ASSERT_TRUE(pump_until([&] {
        return eval(view(d.label), "return document.body && document.body.dataset.ready === 'true';") == "true";
      })) << d.label;
    }
  }

  WebKitWebView* view(std::string_view label) { return backend_->web_view(label); }

  InstanceClaim instance_;
};

TEST_F(Windows, EachWindowInvokesAndReceivesEvents) {
  start();
  for (const auto& d : config::window_definitions()) {
    auto* v = view(d.label);
    EXPECT_EQ(eval(v, "return await window.testPage.getVersion();"), "0.3.1") << d.label;
    // Granted to every window.
    EXPECT_EQ(invoke_in_page(v, "remote_strings").rfind("resolved:", 0), 0u) << d.label;
    app_->emit_to(d.label, "test://ping", nlohmann::ordered_json{{"to", d.label}});
    EXPECT_TRUE(pump_until([&] { return eval(v, "return window.testPage.received.length;") == "1"; })) << d.label;
    EXPECT_EQ(eval(v, "return JSON.stringify(window.testPage.received[0]);"),
              R"({"event":"test://ping","payload":{"to":")" + std::string(d.label) + "\"}}");
  }
  app_->emit("test://ping", nullptr);
  for (const auto& d : config::window_definitions()) {
    EXPECT_TRUE(pump_until([&] { return eval(view(d.label), "return window.testPage.received.length;") == "2"; }));
  }
}

TEST_F(Windows, PermissionsAndArgumentsAreCheckedNatively) {
  start();
  EXPECT_EQ(invoke_in_page(view("overlay"), "settings_get"), "rejected:Command settings_get not allowed by ACL");
  EXPECT_EQ(invoke_in_page(view("ai-panel"), "history_list", "{query: {}}"),
            "rejected:Command history_list not allowed by ACL");
  EXPECT_EQ(invoke_in_page(view("main"), "autostart|enable"),
            "rejected:Command autostart|enable not allowed by ACL");
  EXPECT_EQ(invoke_in_page(view("main"), "history_list"),
            "rejected:invalid args for command history_list: missing key `query`");
  EXPECT_EQ(invoke_in_page(view("main"), "autostart_set", "{on: true}"), "resolved:true");
  EXPECT_EQ(invoke_in_page(view("main"), "autostart_get"), "resolved:true");
  EXPECT_TRUE(fs::exists(home_ / "config" / "autostart" / "mn.taviren.voice.desktop"));
  EXPECT_EQ(invoke_in_page(view("main"), "copy_to_clipboard", "{text: 'Сайн уу'}"), "resolved:null");
  EXPECT_EQ(desktop::gtk::clipboard_text(), "Сайн уу");
}

// Posts a message text to the bridge from the page's top frame, as its own
// bridge script would: `text` is a script expression that may use `key`, the
// window's key, learnt from one call the bridge makes.
std::optional<std::string> post_with_key(WebKitWebView* view, const std::string& text) {
  return eval(view,
              "const h = window.webkit.messageHandlers.tvInvoke; const post = h.postMessage; let key;"
              "h.postMessage = function (t) { key = JSON.parse(t).key; return post.call(h, t); };"
              "await window.testPage.invoke('remote_strings'); h.postMessage = post;"
              "if (!key) return 'the key was not learnt';"
              "return await post.call(h, " +
                  text + ");");
}

// Any script of a page, the overlay's included, can post to the bridge: a
// call nested far deeper than the reader allows is refused as malformed
// before anything walks it, and the program goes on answering.
TEST_F(Windows, ADeeplyNestedCallIsRefusedAndTheProgramGoesOn) {
  start();
  for (const char* label : {"overlay", "main"}) {
    auto reply = post_with_key(view(label),
                               "'{\"cmd\":\"settings_get\",\"args\":{\"x\":' + '['.repeat(40000) + "
                               "']'.repeat(40000) + '},\"key\":\"' + key + '\"}'");
    EXPECT_EQ(reply, R"({"ok":false,"error":"malformed command call"})") << label;
  }
  EXPECT_EQ(invoke_in_page(view("main"), "settings_get"), "resolved:" + settings::settings_json({}));
}

// The bridge's defence in depth, each case a call the page's own bridge
// would never make: a frame made by page script got the top page's rights,
// and an 8 MB call froze every window while it was parsed.
TEST_F(Windows, CallsFromSubframesAndOversizedCallsAreRefusedUnread) {
  start();
  struct Case {
    const char* name;
    std::string script;
  };
  const std::vector<Case> cases{
      {"a frame the page made",
       "const f = document.createElement('iframe'); document.body.append(f);"
       "return await f.contentWindow.webkit.messageHandlers.tvInvoke.postMessage("
       "'{\"cmd\":\"settings_get\",\"args\":{}}');"},
      {"a message without the key",
       "return await window.webkit.messageHandlers.tvInvoke.postMessage('{\"cmd\":\"settings_get\",\"args\":{}}');"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(view("main"), c.script), R"({"ok":false,"error":"malformed command call"})") << c.name;
  }
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(post_with_key(view("main"),
                          "'{\"cmd\":\"settings_get\",\"args\":{\"x\":\"' + 'a'.repeat(8 << 20) + "
                          "'\"},\"key\":\"' + key + '\"}'"),
            R"({"ok":false,"error":"malformed command call"})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(invoke_in_page(view("main"), "settings_get"), "resolved:" + settings::settings_json({}));
}

// Links a page opens go to xdg-open (here a stand-in that notes each call):
// only main's, and at most one a second, however many the page asks for.
TEST_F(Windows, OnlyMainOpensLinksAndAFloodOpensOne) {
  const fs::path bin = home_ / "bin";
  fs::create_directories(bin);
  const fs::path opened = home_ / "opened";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  start();
  auto click_links = [&](const char* label, int count) {
    return eval(view(label),
                "for (let i = 0; i < " + std::to_string(count) +
                    "; i++) { const a = document.createElement('a'); a.href = 'https://example.com/' + i;"
                    "a.target = '_blank'; document.body.append(a); a.click(); } return true;");
  };
  EXPECT_EQ(click_links("overlay", 1), "true");
  EXPECT_EQ(click_links("main", 50), "true");
  pump_until([] { return false; }, 500ms);
  ::setenv("PATH", path.c_str(), 1);
  std::ifstream in(opened);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"https://example.com/0"});
}

// What the program and WebKit's processes leave under the data directory
// after a start (the database, the website data, the cache) is the user's alone.
TEST_F(Windows, EverythingUnderTheDataDirectoryIsPrivate) {
  start();
  EXPECT_EQ(eval(view("main"), "localStorage.setItem('k', 'v'); return true;"), "true");
  test::pump_for(1s);
  std::vector<std::string> open;
  const auto others = fs::perms::group_all | fs::perms::others_all;
  for (const auto& entry : fs::recursive_directory_iterator(home_ / "data" / "app")) {
    auto status = entry.symlink_status();
    bool is_open = fs::is_directory(status) ? (status.permissions() & fs::perms::mask) != fs::perms::owner_all
                                            : (status.permissions() & others) != fs::perms::none;
    if (is_open) open.push_back(entry.path().string());
  }
  EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
  EXPECT_TRUE(fs::exists(home_ / "data" / "app" / "webkit"));
}

TEST_F(Windows, MainReadsTheSettingsOfAFreshDataDirectory) {
  start();
  EXPECT_EQ(invoke_in_page(view("main"), "settings_get"), "resolved:" + settings::settings_json({}));
  EXPECT_TRUE(fs::exists(home_ / "data" / "app" / "voice.db"));
  // Set-up started the keyboard tap on this display.
  auto shortcuts = made_->commands.shortcuts.shortcuts;
  ASSERT_TRUE(shortcuts);
  ASSERT_TRUE(pump_until([&] { return shortcuts->keyboard().tap_active(); }));
  const std::string status = R"(resolved:{"basic":{"accelerator":"Ctrl+Alt","registered":true},)"
                             R"("ai":{"accelerator":"Ctrl+Alt+KeyA","registered":true},"source":"x11",)"
                             R"("escapeCancels":true})";
  EXPECT_EQ(invoke_in_page(view("main"), "shortcuts_get"), status);
  // The overlay shows its Esc hint from the same status.
  EXPECT_EQ(invoke_in_page(view("overlay"), "shortcuts_get"), status);
  EXPECT_EQ(invoke_in_page(view("main"), "auth_status"), R"(resolved:{"state":"signedOut"})");
  EXPECT_EQ(invoke_in_page(view("overlay"), "settings_get"), "rejected:Command settings_get not allowed by ACL");
}

TEST_F(Windows, MainReadsTheSyncStatusAndCannotSwitchCloudHistorySignedOut) {
  start();
  EXPECT_EQ(invoke_in_page(view("main"), "sync_status"),
            R"(resolved:{"pending":0,"lastSyncedAt":null,"offline":false})");
  EXPECT_EQ(invoke_in_page(view("main"), "cloud_history_set", "{on: false}"), "rejected:not signed in");
  EXPECT_EQ(invoke_in_page(view("main"), "cloud_history_set"),
            "rejected:" + desktop::missing_key_text("cloud_history_set", "on"));
  EXPECT_EQ(invoke_in_page(view("overlay"), "sync_status"), "rejected:Command sync_status not allowed by ACL");
}

TEST_F(Windows, WindowsCarryTheApplicationIcon) {
  start();
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  g_list_free(icons);
}

TEST_F(Windows, TheContentPolicyBlocksInjectedInlineScripts) {
  start();
  auto ran = eval(view("main"),
                  "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';"
                  "document.head.appendChild(s); await new Promise(r => setTimeout(r, 50));"
                  "return window.inlineRan === true;");
  EXPECT_EQ(ran, "false");
  // The page's own module scripts did run: the bridge answered above in start().
}

TEST_F(Windows, PagesCannotNavigateAwayFromTheApp) {
  start();
  eval(view("main"), "window.location.href = 'https://example.com/'; return true;");
  pump_until([] { return false; }, 300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view("main")), "app://localhost/index.html");
}

TEST_F(Windows, ClosingMainOrTheOverlayHidesItAndKeepsThePage) {
  start();
  for (auto label : {"main", "overlay"}) {
    backend_->show(label);
    eval(view(label), "window.kept = 42; return true;");
    gtk_window_close(GTK_WINDOW(backend_->gtk_window(label)));
    pump_until([&] { return !backend_->is_visible(label); }, 5s);
    EXPECT_FALSE(backend_->is_visible(label)) << label;
    ASSERT_TRUE(backend_->has_window(label)) << label;
    backend_->show(label);
    EXPECT_TRUE(backend_->is_visible(label)) << label;
    EXPECT_EQ(eval(view(label), "return window.kept;"), "42") << label;
  }
}

TEST_F(Windows, StartedAtLoginMainStaysHidden) {
  start({"taviren-voice", "--autostart"}, true);
  EXPECT_FALSE(backend_->is_visible("main"));
  EXPECT_FALSE(backend_->is_visible("overlay"));
  EXPECT_FALSE(backend_->is_visible("ai-panel"));
}

// Runs a program with this process's environment less the variables named in
// `unset`, pumping the GTK loop while it runs.
int run_program(std::vector<std::string> args, const std::vector<std::string>& unset = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Windows, DeepLinksOfBothLaunchesReachTheHandler) {
  start({"taviren-voice", "--autostart", "tavirenvoice://auth/callback?code=first&state=s"}, true);
  // The first launch's link went to the sign-in handler that set-up registers.
  std::vector<std::string> urls;
  deep_links_->on_open_url([&](const std::string& url) { urls.push_back(url); });
  EXPECT_TRUE(urls.empty());

  // A second launch hands over before it needs a display, exits 0 and brings
  // main forward.
  EXPECT_FALSE(backend_->is_visible("main"));
  EXPECT_EQ(run_program({TV_PROGRAM, "tavirenvoice://auth/callback?code=second&state=s"},
                        {"DISPLAY", "WAYLAND_DISPLAY"}),
            0);
  EXPECT_TRUE(pump_until([&] { return urls.size() == 1; }, 5s));
  EXPECT_EQ(urls, std::vector<std::string>{"tavirenvoice://auth/callback?code=second&state=s"});
  EXPECT_TRUE(backend_->is_visible("main"));
}

// Stock GNOME has no StatusNotifier watcher: the icon waits for a host (the
// indicator library's fallback crashed the program), and a launch from the
// desktop's menu, without arguments, is the way back to the main window.
TEST_F(Windows, WithoutATrayHostALaunchFromTheMenuShowsMain) {
  start({"taviren-voice", "--autostart"}, true);
  auto items = lifetime_->tray_menu;
  ASSERT_TRUE(items);
  ASSERT_TRUE(items->item());
  EXPECT_FALSE(items->item()->shown_by_host());
  EXPECT_FALSE(backend_->is_visible("main"));
  EXPECT_EQ(run_program({TV_PROGRAM}), 0);
  EXPECT_TRUE(pump_until([&] { return backend_->is_visible("main"); }, 5s));
}

TEST_F(Windows, Screenshot) {
  start();
  backend_->show("overlay");
  backend_->show("ai-panel");
  gtk_window_move(GTK_WINDOW(backend_->gtk_window("overlay")), 820, 40);
  pump_until([] { return false; }, 500ms);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_TRUE(shot);
  fs::create_directories(TV_ARTIFACTS_DIR);
  auto path = fs::path(TV_ARTIFACTS_DIR) / "desktop-windows.png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// Two program runs over one data directory: what a page keeps in local
// storage is there after a restart. Each run is this test program again,
// running only the phase below (disabled so it runs only when asked for).
TEST(LocalStorage, SurvivesARestart) {
  auto home = fs::temp_directory_path() / ("tv-gui-storage-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  auto phase = [&](const char* name) {
    std::vector<std::string> args{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=LocalStorage.DISABLED_Phase"};
    ::setenv("TV_STORAGE_HOME", home.c_str(), 1);
    ::setenv("TV_STORAGE_PHASE", name, 1);
    return run_program(args);
  };
  EXPECT_EQ(phase("write"), 0);
  EXPECT_EQ(phase("read"), 0);
  fs::remove_all(home);
}

TEST(LocalStorage, DISABLED_Phase) {
  const char* home = std::getenv("TV_STORAGE_HOME");
  std::string phase = std::getenv("TV_STORAGE_PHASE") ? std::getenv("TV_STORAGE_PHASE") : "";
  ASSERT_TRUE(home);
  auto backend = desktop::gtk::GtkBackend::create(
      {.data_dir = home, .user_agent = "TavirenVoice/test", .pages = config::page_source()});
  ASSERT_TRUE(backend);
  auto app = std::make_shared<desktop::App>(
      desktop::App::Parts{.backend = *backend, .command_gate = config::check_command});
  (*backend)->attach(app);
  ASSERT_TRUE((*backend)->create_window(*config::window_definition("main"), true));
  auto* v = (*backend)->web_view("main");
  // The view starts on an empty document whose origin is opaque: wait for
  // the app's own page, not just any complete document.
  ASSERT_TRUE(pump_until([&] {
    return eval(v, "return document.body !== null && document.body.dataset.ready === 'true';") == "true";
  }));
  EXPECT_EQ(eval(v, "return window.origin;"), "app://localhost");
  EXPECT_EQ(eval(v, "return window.isSecureContext;"), "true");
  if (phase == "write") {
    EXPECT_EQ(eval(v, "localStorage.setItem('dismissedAnnouncements', '[\"a1\"]'); return true;"), "true");
    // Local storage reaches the disk shortly after the write.
    pump_until([] { return false; }, 1500ms);
  } else {
    EXPECT_EQ(eval(v, "return localStorage.getItem('dismissedAnnouncements');"), "[\"a1\"]");
  }
}

}  // namespace
}  // namespace tv
