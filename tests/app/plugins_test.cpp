/*
 * Exercises the parts of the program that meet the desktop: claiming the single instance over a
 * Unix socket, passing later launches on, the autostart and application entries, deep links, link
 * opening, settings tools and window events. The socket and autostart tests work on real files in
 * a directory of their own, while windows live in a FakeBackend that records what was shown,
 * focused or exited. A launch passes through a LaunchRelay to the app, and its effects are seen
 * after the test calls drain() on the backend. Times are handed in as plain values, so the rate
 * limits are checked without sleeping.
 */
#include "commands/system/system_commands.hpp"
#include "config/app_context.hpp"
#include "desktop/autostart.hpp"
#include "desktop/deep_link.hpp"
#include "support/fake_backend.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/url_opener.hpp"
#include "app/windows/window_behaviour.hpp"
#include "app/plugins.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

namespace tv {
namespace {

namespace fs = std::filesystem;

// An App over `backend` and nothing else.
std::shared_ptr<desktop::App> app_over(std::shared_ptr<desktop::testing::FakeBackend> backend) {
  // The label must be one that config::window_definitions() yields, because the later-launch tests
  // create their windows from that list and then look for "main".
  return std::make_shared<desktop::App>(desktop::App::Parts{.backend = std::move(backend),
                                                            .tasks = {},
                                                            .command_gate = {},
                                                            .version = {},
                                                            .url_opener = {},
                                                            .main_window = "main"});
}


// Gives each test an empty directory named after the process and the test, such as
// tv-plugins-4711-AStaleSocketIsReplaced, so test processes running side by side do not meet. The
// socket tests build their socket path below it, and Linux allows such a path 108 bytes with its
// terminator, so a long test or case name uses up that room.
class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    // GoogleTest sets current_test_info() before it constructs the fixture, so the name is already
    // there in the constructor.
    dir_ = fs::temp_directory_path() / ("tv-plugins-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that crashed skips the destructor, and its process id can come round again. Clearing
    // first keeps an old socket or entry from deciding the result.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Runs after the test body has returned, so listeners and streams that are locals of the body
  // are gone before their directory is removed.
  ~TempDir() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Collects the launches a listener reports. The mutex lets the callback come from another thread
// than the test's. Tests declare it before the listener that refers to it, so it is destroyed
// after that listener.
struct Launches {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<desktop::SecondLaunch> seen;

  void add(desktop::SecondLaunch launch) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(launch));
    changed.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before the first sleep as well as after each wake-up, so a launch
    // that came before the call counts and a spurious wake-up does not end the wait. After five
    // seconds without enough launches the result is false and the test fails instead of hanging.
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
  }
};

using SingleInstance = TempDir;

TEST_F(SingleInstance, ASecondLaunchHandsItsArgumentsOver) {
  // The "run" directory does not exist yet: the claim has to make it, and the mode check below is
  // about the directory the claim made.
  auto socket = dir_ / "run" / "instance.sock";
  Launches launches;
  auto first = desktop::claim_single_instance(socket, {{"tv"}, "/"}, [&](auto l) { launches.add(std::move(l)); });
  ASSERT_TRUE(first);
  // A successful claim has two outcomes: a listener for the instance that stays, or HandedOver for
  // the one that should leave. The listener stays alive in `first` while the second claim runs.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<desktop::InstanceListener>>(*first));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "run").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = desktop::claim_single_instance(
      socket, {{"tv", "--autostart", "tavirenvoice://auth/callback?code=1"}, "/home/someone"},
      [](auto) { FAIL() << "the second launch never listens"; });
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<desktop::HandedOver>(*second));
  // The second claim can return before the first instance's callback has run, so the test waits
  // before it looks at the list. One launch is sent, so nothing is still being added when seen[0]
  // is read.
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.seen[0].args,
            (std::vector<std::string>{"tv", "--autostart", "tavirenvoice://auth/callback?code=1"}));
  EXPECT_EQ(launches.seen[0].cwd, "/home/someone");
}

TEST_F(SingleInstance, AStaleSocketIsReplaced) {
  auto socket = dir_ / "run" / "instance.sock";
  // Made here with mode 0700 because the claim refuses a directory that others can enter. The
  // explicit chmod makes the mode independent of the umask.
  fs::create_directories(socket.parent_path());
  ::chmod(socket.parent_path().c_str(), 0700);
  {
    // A socket file nobody accepts on, as a crashed instance leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    // bind() creates the socket file and closing the descriptor does not remove it. As listen() is
    // never called, the file stays while nobody answers on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // Without the leftover file the test would pass as an ordinary first claim and prove nothing
  // about replacing it.
  ASSERT_TRUE(fs::exists(socket));
  Launches launches;
  auto claimed = desktop::claim_single_instance(socket, {{"tv"}, "/"}, [&](auto l) { launches.add(std::move(l)); });
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<desktop::InstanceListener>>(*claimed));
  // A second claim shows that the new listener really accepts and passes launches on, not merely
  // that a file is back at the path.
  auto second = desktop::claim_single_instance(socket, {{"tv"}, "/"}, [](auto) {});
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<desktop::HandedOver>(*second));
  EXPECT_TRUE(launches.wait_for(1));
}

// Under a shared temporary directory anyone may make the socket's directory
// first; whatever they put inside would receive our launches' arguments.
TEST_F(SingleInstance, ADirectoryNotOursAloneIsRefused) {
  // `make` receives the directory that is to hold the socket and puts something unsuitable in its
  // place. Cases with `needs_root` are passed over unless the test runs as root.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool needs_root = false;
  };
  const std::vector<Case> cases{
      {"open to others",
       [](const fs::path& d) {
         // The mode given at creation is cut by the umask, for example 0777 to 0755 under 022, so
         // chmod sets the exact bits the case is about.
         fs::create_directory(d);
         ::chmod(d.c_str(), 0777);
       }},
      {"open to the group",
       [](const fs::path& d) {
         fs::create_directory(d);
         ::chmod(d.c_str(), 0750);
       }},
      {"a symlink to a directory of ours",
       [this](const fs::path& d) {
         // The target itself has the right owner and mode 0700, so the link is what remains as a
         // ground for refusal.
         fs::create_directory(dir_ / "target");
         ::chmod((dir_ / "target").c_str(), 0700);
         fs::create_directory_symlink(dir_ / "target", d);
       }},
      {"a plain file", [](const fs::path& d) { std::ofstream(d) << ""; }},
      {"another user's",
       [](const fs::path& d) {
         fs::create_directory(d);
         ::chmod(d.c_str(), 0700);
         // Owner and group change after the mode is set to 0700, so ownership alone makes this
         // directory unsuitable.
         ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a directory away
    // The case name is also the directory name, so the cases do not disturb one another in the
    // shared test directory.
    const auto socket = dir_ / c.name / "instance.sock";
    c.make(socket.parent_path());
    auto claimed = desktop::claim_single_instance(socket, {{"tv", "--toggle"}, "/"}, [](auto) {});
    // Stops the test if the claim succeeded, since error() may be read only when there is an
    // error.
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), desktop::SingleInstanceError::no_directory);
    EXPECT_FALSE(fs::exists(socket)) << "nothing is made inside";
    // Looks behind the symlink too, where a socket made through the link would end up. In the
    // cases before that one the target does not exist yet and the check holds by itself.
    EXPECT_FALSE(fs::exists(dir_ / "target" / "instance.sock"));
  }
}

// Pushes made before a receiver is set are kept. set_receiver() hands them over during the call,
// oldest first, and later pushes go straight through: "a" and "b" arrive together, then "c" at
// once. No wait is needed, as it all happens on the calling thread.
TEST(LaunchRelay, LaunchesBeforeAReceiverWaitAndAllComeInOrder) {
  desktop::LaunchRelay relay;
  relay.push({{"tv", "a"}, "/"});
  relay.push({{"tv", "b"}, "/"});
  std::vector<std::string> seen;
  relay.set_receiver([&](desktop::SecondLaunch launch) { seen.push_back(launch.args.back()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  relay.push({{"tv", "c"}, "/"});
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

// A launch heard while the program still starts reaches the app once set-up
// has made the windows and the deep-link handler, not before.
TEST(LaterLaunches, ALaunchFromStartUpWaitsForSetUp) {
  auto launches = std::make_shared<desktop::LaunchRelay>();
  // Pushed before the app, the links object or a receiver exists, as when a second launch comes
  // very early.
  launches->push({{"tv", "tavirenvoice://auth/callback?code=early&state=s"}, "/"});

  auto backend = std::make_shared<desktop::testing::FakeBackend>();
  auto app = app_over(backend);
  auto links = std::make_shared<desktop::DeepLinks>("tavirenvoice");
  // Takes the waiting launch from the relay, but its effect is queued on the backend rather than
  // carried out here. That gives the test time to create the windows and set the link handler.
  receive_later_launches(*app, *launches, {.run_command = {}, .deep_links = links});

  // Set-up, as far as a second launch needs it.
  for (const auto& d : config::window_definitions()) backend->create_window(d, false);
  std::vector<std::string> urls;
  links->on_open_url([&](const std::string& url) { urls.push_back(url); });
  // Still empty although the receiver and the handler are both in place: the queued work runs in
  // drain().
  EXPECT_TRUE(urls.empty());

  backend->drain();
  EXPECT_EQ(urls, std::vector<std::string>{"tavirenvoice://auth/callback?code=early&state=s"});
  EXPECT_TRUE(backend->is_visible("main"));
  // Comparing the whole list also shows that main was focused once and no other window was.
  EXPECT_EQ(backend->focused, std::vector<std::string>{"main"});

  launches->push({{"tv", "--autostart"}, "/"});
  // Hidden after the push but before the drain, so main can be visible again only through the
  // queued work. The launch carries no link, so the number of URLs stays at 1.
  backend->hide("main");
  backend->drain();
  EXPECT_TRUE(backend->is_visible("main"));
  EXPECT_EQ(urls.size(), 1u);
}

// Where no tray host shows the menu, the application entry's quit action is
// a launch with "--quit": it quits the running instance as the menu would
// and shows nothing, while a plain launch brings main forward.
TEST(LaterLaunches, ALaunchWithQuitEndsTheRunningInstance) {
  auto launches = std::make_shared<desktop::LaunchRelay>();
  auto backend = std::make_shared<desktop::testing::FakeBackend>();
  auto app = app_over(backend);
  int quits = 0;
  // Counts the quits and then exits itself, so the test can tell a quit that went through the
  // handler from a direct exit with the same code.
  app->set_quit_handler([&quits](desktop::App& quitting) {
    ++quits;
    quitting.exit(0);
  });
  receive_later_launches(*app, *launches, {.run_command = {}, .deep_links = nullptr});
  for (const auto& d : config::window_definitions()) backend->create_window(d, false);

  launches->push({{"tv"}, "/"});
  backend->drain();
  EXPECT_TRUE(backend->is_visible("main"));
  // The exit code is empty until something exits, which keeps "not exited" apart from an exit with
  // 0.
  EXPECT_FALSE(backend->exit_code);

  // The plain launch left main visible. It is hidden first so that a quit launch that wrongly
  // showed it would be noticed.
  backend->hide("main");
  launches->push({{"tv", "--quit"}, "/"});
  backend->drain();
  EXPECT_EQ(backend->exit_code, 0);
  EXPECT_EQ(quits, 1) << "the quit goes through the program's quit handler";
  EXPECT_FALSE(backend->is_visible("main"));
  EXPECT_FALSE(asks_to_quit({"--quit"}));  // the program's own path is not an argument
}

using AutostartEntry = TempDir;

TEST_F(AutostartEntry, EnableWritesAnEntryThatStartsWithTheArgument) {
  // The "autostart" directory is not there yet, so enable() must create it along with the entry.
  desktop::Autostart autostart(dir_ / "autostart" / "mn.taviren.voice.desktop", "/opt/Taviren Voice/taviren-voice",
                               {"--autostart"}, "Taviren Voice");
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  std::ifstream in(dir_ / "autostart" / "mn.taviren.voice.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The program path has a space and is quoted, the argument is not. The newlines in the pattern
  // make it match a whole line rather than part of one.
  EXPECT_NE(text.find("\nExec=\"/opt/Taviren Voice/taviren-voice\" --autostart\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
  // Turning off what is already off is a success: the entry went away with the first disable().
  EXPECT_TRUE(autostart.disable());
}

// The file exists, yet the answer is off, so is_enabled() has to read the content and not just
// look for the file.
TEST_F(AutostartEntry, AHiddenEntryCountsAsOff) {
  fs::create_directories(dir_ / "autostart");
  std::ofstream(dir_ / "autostart" / "x.desktop") << "[Desktop Entry]\nHidden=true\n";
  desktop::Autostart autostart(dir_ / "autostart" / "x.desktop", "/bin/tv", {"--autostart"}, "Taviren Voice");
  EXPECT_EQ(autostart.is_enabled(), false);
}

// After a self-update the entry named the replaced program until the switch
// was toggled: start rewrites an enabled entry that differs, and only that.
TEST_F(AutostartEntry, StartRewritesOnlyAnEnabledEntryThatNamesAnotherProgram) {
  // Both objects below share this path and differ in the program they name, so what one writes is
  // an outdated entry to the other.
  const fs::path entry = dir_ / "autostart" / "x.desktop";
  const desktop::Autostart old_program(entry, "/home/u/.local/share/tv/taviren-voice", {"--autostart"},
                                       "Taviren Voice");
  const desktop::Autostart current(entry, "/home/u/.local/share/tv/current/bin/taviren-voice", {"--autostart"},
                                   "Taviren Voice");
  // `before` puts the entry in its starting state, `rewritten` is what refresh() should return,
  // and `after` is the whole file expected afterwards.
  struct Case {
    const char* name;
    std::function<void()> before;
    bool rewritten;
    std::string after;
  };
  // The Exec line differs from the current program, so Hidden=true is what has to hold refresh()
  // back. Rewriting it would turn autostart on again against the user's choice.
  const std::string hidden = "[Desktop Entry]\nHidden=true\nExec=/old\n";
  // The cases run in this order on one file, and each `before` sets or removes it for itself. The
  // extra-line case shows that "differs" does not mean any difference in the text: a user's added
  // line is neither a reason to rewrite nor lost.
  const std::vector<Case> cases{
      {"names the replaced program", [&] { ASSERT_TRUE(old_program.enable()); }, true, current.entry_text()},
      {"already current", [&] { ASSERT_TRUE(current.enable()); }, false, current.entry_text()},
      {"current, with a line of the user's",
       [&] { std::ofstream(entry) << current.entry_text() << "X-GNOME-Autostart-Delay=10\n"; }, false,
       current.entry_text() + "X-GNOME-Autostart-Delay=10\n"},
      {"turned off by the user", [&] { std::ofstream(entry) << hidden; }, false, hidden},
      {"absent", [&] { fs::remove(entry); }, false, ""},
  };
  // An ofstream does not create missing directories, so the cases that write the file directly
  // need this.
  fs::create_directories(entry.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    EXPECT_EQ(current.refresh(), c.rewritten);
    std::ifstream in(entry);
    // Reading a missing file yields no characters, which is why the absent case expects an empty
    // string.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.after);
  }
}

// A plain path stays bare. A space or a dollar sign brings quotes, the dollar also a backslash,
// and a percent sign is doubled because a single one starts a field code such as %u. So /a$b/100%
// becomes "/a\$b/100%%". An empty argument becomes a pair of quotes, or it would vanish from the
// command line.
TEST(DesktopExecQuote, QuotesWhatTheEntryFormatReserves) {
  EXPECT_EQ(desktop::desktop_exec_quote("/usr/bin/tv"), "/usr/bin/tv");
  EXPECT_EQ(desktop::desktop_exec_quote("/a b/tv"), "\"/a b/tv\"");
  EXPECT_EQ(desktop::desktop_exec_quote("/a$b/100%"), "\"/a\\$b/100%%\"");
  EXPECT_EQ(desktop::desktop_exec_quote(""), "\"\"");
}

// urls_in() picks the links out of a whole argument list, here one of six: the bare
// "tavirenvoice:" has nothing behind the scheme, and the upper-case form is dropped because the
// match is case-sensitive. deliver() keeps links until on_open_url() sets a handler, which gets
// them at once; later ones go directly to it.
TEST(DeepLinks, UrlsWaitForTheHandler) {
  desktop::DeepLinks links("tavirenvoice");
  auto urls = links.urls_in({"/usr/bin/tv", "--autostart", "tavirenvoice://auth/callback?code=a&state=b",
                             "tavirenvoice:", "https://example.com", "TAVIRENVOICE://x"});
  EXPECT_EQ(urls, std::vector<std::string>{"tavirenvoice://auth/callback?code=a&state=b"});
  links.deliver(urls);
  std::vector<std::string> seen;
  links.on_open_url([&](const std::string& url) { seen.push_back(url); });
  EXPECT_EQ(seen, urls);
  links.deliver({"tavirenvoice://second"});
  EXPECT_EQ(seen.back(), "tavirenvoice://second");
}

// Without a tray host (stock GNOME) the menu's entry is the way back to the
// program and its quit action the way out: the entry is shown, with an icon
// and a category, and still takes the scheme's links.
TEST(DeepLinks, TheApplicationEntryIsShownAndTakesTheScheme) {
  // The identifier also serves as the icon name, and `exec` is used twice: with %u, where the
  // desktop inserts the link, and with `quit_arg` in the quit action.
  auto text = desktop::application_entry_text({.identifier = "mn.taviren.voice",
                                               .name = "Taviren Voice",
                                               .exec = "/usr/bin/taviren-voice",
                                               .scheme = "tavirenvoice",
                                               .quit_name = "Гарах",
                                               .quit_arg = "--quit",
                                               .icon_png = {}});
  // Each pattern begins and ends with a newline to match complete lines. The quit action is
  // matched as one block, since its Name and Exec count for the action only when they stand under
  // its group header.
  for (auto line :
       {"\nName=Taviren Voice\n", "\nIcon=mn.taviren.voice\n", "\nExec=/usr/bin/taviren-voice %u\n",
        "\nCategories=Utility;Accessibility;\n", "\nMimeType=x-scheme-handler/tavirenvoice;\n", "\nActions=quit;\n",
        "\n[Desktop Action quit]\nName=Гарах\nExec=/usr/bin/taviren-voice --quit\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // A NoDisplay=true line would keep the entry out of the menus.
  EXPECT_EQ(text.find("NoDisplay"), std::string::npos);
}

TEST(UrlOpener, OnlyLinkSchemesOpenFromPages) {
  for (auto url : {"http://a", "https://a/b", "HTTPS://A", "mailto:x@y", "tel:+976"}) {
    EXPECT_TRUE(desktop::is_openable_link(url)) << url;
  }
  for (auto url :
       {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/", "tavirenvoice://x", "", "http"}) {
    EXPECT_FALSE(desktop::is_openable_link(url)) << url;
  }
}

// A page once opened 50 browser windows in 21 s: links it asks for open one
// a second at most, and a refused one does not push the next further away.
TEST(LinkPace, OneLinkASecondAtMost) {
  using namespace std::chrono_literals;
  desktop::LinkPace pace(1s);
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
  };
  // The second is counted from the last link that was allowed. The one at 0 ms opens, 10 and 999
  // are refused, and 1000 opens because it is a full second after 0, not 1 ms after 999. Likewise
  // 1500 is refused and 2000 opens.
  for (auto [at, allowed] : {Step{0ms, true}, Step{10ms, false}, Step{999ms, false}, Step{1000ms, true},
                             Step{1500ms, false}, Step{2000ms, true}, Step{9000ms, true}}) {
    EXPECT_EQ(pace.allow(t0 + at), allowed) << at.count();
  }
}

TEST(SettingsPanes, TheFirstInstalledToolWins) {
  using commands::system::SettingsPane;
  auto with = [](std::set<std::string> installed) {
    // Captures the set by value, because the returned predicate is used after the parameter of
    // `with` is gone.
    return [installed](std::string_view p) { return installed.contains(std::string(p)); };
  };
  EXPECT_EQ(commands::system::settings_pane_command(SettingsPane::microphone, with({"gnome-control-center"})),
            (std::vector<std::string>{"gnome-control-center", "sound"}));
  // The sound tool is installed too but has no accessibility pane, so the choice depends on the
  // pane as well as on what is installed. With the sound tool alone, the next check gets no
  // command.
  EXPECT_EQ(commands::system::settings_pane_command(SettingsPane::accessibility,
                                                    with({"pavucontrol", "systemsettings"})),
            (std::vector<std::string>{"systemsettings", "kcm_access"}));
  EXPECT_EQ(commands::system::settings_pane_command(SettingsPane::accessibility, with({"pavucontrol"})),
            std::nullopt);
  EXPECT_EQ(commands::system::settings_pane_command(SettingsPane::microphone, with({})), std::nullopt);
}

struct FocusStep {
  std::int64_t now_ms;
  bool refreshes;
};

TEST(FocusRefreshLimit, AtMostOnceAMinuteAndAClockSetBackWaits) {
  app::windows::FocusRefreshLimit limit;
  // A minute is 60'000 ms from the last pass: 1'059'999 is one short and 1'060'000 passes. The
  // clock then jumps back an hour, to -2'540'000, which is refused and leaves the last pass where
  // it was, so the next one comes at 1'120'000.
  for (auto [now, refreshes] : std::vector<FocusStep>{{1'000'000, true},
                                                      {1'030'000, false},
                                                      {1'059'999, false},
                                                      {1'060'000, true},
                                                      {1'060'000 - 3'600'000, false},
                                                      {1'119'999, false},
                                                      {1'120'000, true}}) {
    EXPECT_EQ(limit.pass(now), refreshes) << now;
  }
  app::windows::FocusRefreshLimit early;
  EXPECT_FALSE(early.pass(-5));  // a clock before the epoch counts as 0
}

// Wires the behaviour to a settable clock and two counters. The callbacks capture `this` and read
// `now_` when they are called, so a test moves time by changing the field. The tested class is
// written with its namespace because the fixture has the same name.
class WindowBehaviour : public ::testing::Test {
 protected:
  WindowBehaviour() {
    backend_ = std::make_shared<desktop::testing::FakeBackend>();
    app_ = app_over(backend_);
    // Unlike the later-launch tests this passes true: the panel test expects its window to be
    // visible without showing it first.
    for (const auto& d : config::window_definitions()) backend_->create_window(d, true);
  }
  std::int64_t now_ = 100'000;
  int refreshes_ = 0;
  int finishes_ = 0;
  app::windows::WindowBehaviour behaviour_{[this] { return now_; }, [this](desktop::App&) { ++refreshes_; },
                                           [this](desktop::App&) { ++finishes_; }};
  std::shared_ptr<desktop::testing::FakeBackend> backend_;
  std::shared_ptr<desktop::App> app_;
};

TEST_F(WindowBehaviour, ClosingMainOrTheOverlayHidesIt) {
  for (const std::string label : {"main", "overlay"}) {
    // on_event() answers through the event itself by setting close_prevented, so the event has to
    // be a variable that can be read afterwards.
    desktop::WindowEvent close{.kind = desktop::WindowEventKind::close_requested};
    behaviour_.on_event(*app_, label, close);
    EXPECT_TRUE(close.close_prevented) << label;
    EXPECT_FALSE(backend_->is_visible(label)) << label;
  }
  EXPECT_EQ(refreshes_, 0);
}

// The panel stays: its session is finished with nothing, which hides it.
TEST_F(WindowBehaviour, ClosingTheAiPanelFinishesItsSessionInstead) {
  desktop::WindowEvent close{.kind = desktop::WindowEventKind::close_requested};
  behaviour_.on_event(*app_, "ai-panel", close);
  EXPECT_TRUE(close.close_prevented);
  // Here finishing merely raises a counter, so a panel that is still visible shows that on_event()
  // did not hide it on its own.
  EXPECT_TRUE(backend_->is_visible("ai-panel"));
  EXPECT_EQ(finishes_, 1);
}

// Of the four events, losing focus and the overlay's gain do not count. Main's first gain
// refreshes, and its second, at the same clock value, is held back by the limit.
TEST_F(WindowBehaviour, OnlyFocusOfMainRefreshes) {
  for (auto [label, kind] : std::vector<std::pair<std::string, desktop::WindowEventKind>>{
           {"main", desktop::WindowEventKind::focus_lost},
           {"overlay", desktop::WindowEventKind::focus_gained},
           {"main", desktop::WindowEventKind::focus_gained},
           {"main", desktop::WindowEventKind::focus_gained}}) {
    desktop::WindowEvent event{.kind = kind};
    behaviour_.on_event(*app_, label, event);
  }
  EXPECT_EQ(refreshes_, 1);
  // Exactly a minute after the refresh at 100'000, which is enough for the next one.
  now_ += 60'000;
  desktop::WindowEvent again{.kind = desktop::WindowEventKind::focus_gained};
  behaviour_.on_event(*app_, "main", again);
  EXPECT_EQ(refreshes_, 2);
}

}  // namespace
}  // namespace tv
