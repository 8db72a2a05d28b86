// The Wayland injector on a headless sway (data-control, virtual keyboard)
// against native Wayland GTK 3 and GTK 4 text entries.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "injector/wayland/wayland_injector.hpp"
#include "support/browser_pastes.hpp"
#include "support/sway_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wayland_entry.hpp"

using namespace std::chrono_literals;
using tv::injector::InjectOutcome;
using tv::injector::InjectTimings;
using tv::injector::SystemInjector;
using tv::injector::wayland::Connection;
using tv::injector::wayland::DataControlClipboard;
using tv::injector::wayland::VirtualKeyboard;
using tv::test::BrowserPage;
using tv::test::BrowserWindows;
using tv::test::ChildProcess;
using tv::test::Gtk;
using tv::test::SwaySession;
using tv::test::WaylandEntry;

namespace {

const std::string sample = "ö ñ ✓ Монгол";

class WaylandInjector : public testing::Test {
 protected:
  void SetUp() override {
    if (!SwaySession::installed()) GTEST_SKIP() << "sway is not installed";
    sway.emplace();
    sway->use_in_this_process();
    // Another application's connection, holding the user's clipboard.
    other_app_connection = Connection::open();
    ASSERT_TRUE(other_app_connection);
    other_app = DataControlClipboard::open(other_app_connection);
    ASSERT_TRUE(other_app);
    // The user's keyboard, there before any window opens, as on a real desk.
    users_keyboard = VirtualKeyboard::open(other_app_connection, {}, 0ms);
    ASSERT_TRUE(users_keyboard);
  }

  // A test machine under load can take seconds to start handling keys in a
  // new window: the restore waits for the fetch that long.
  std::shared_ptr<SystemInjector> make_injector(InjectTimings timings = {.restore_limit = 10s}) {
    auto made = tv::injector::wayland::make_wayland_injector(nullptr, timings);
    EXPECT_TRUE(made);
    // sway offers a virtual keyboard: typing takes any character.
    EXPECT_FALSE(made->typing_pastes);
    return made->injector;
  }

  // The clipboard once the injection has put it back: a restore may go on
  // after the paste, leaving a browser's page time to fetch.
  std::optional<std::string> clipboard_after(SystemInjector& injector) {
    EXPECT_TRUE(injector.wait_restored(15s)) << "the restore ended";
    return other_app->read_text();
  }

  std::optional<SwaySession> sway;
  std::shared_ptr<Connection> other_app_connection;
  std::unique_ptr<DataControlClipboard> other_app;
  std::unique_ptr<VirtualKeyboard> users_keyboard;
};

struct Target {
  const char* name;
  Gtk gtk;
};
const Target targets[] = {{"GTK 3", Gtk::v3}, {"GTK 4", Gtk::v4}};

TEST_F(WaylandInjector, DataControlSetsAndReadsTheClipboardAndCountsFetches) {
  auto connection = Connection::open();
  auto ours = DataControlClipboard::open(connection);
  ASSERT_TRUE(ours);
  ASSERT_TRUE(ours->write_text(sample));
  EXPECT_EQ(other_app->read_text(), sample);
  EXPECT_EQ(ours->text_requests(), 1u);
  EXPECT_TRUE(ours->wait_text_request(0, std::chrono::steady_clock::now()));
  // Taken over by another application: no longer ours, and no wait for a fetch.
  ASSERT_TRUE(other_app->write_text("abc"));
  EXPECT_EQ(ours->read_text(), "abc");
  EXPECT_FALSE(ours->wait_text_request(1, std::chrono::steady_clock::now() + 5s));
}

TEST_F(WaylandInjector, PastesIntoGtkEntriesAndGivesTheClipboardBack) {
  auto injector = make_injector();
  for (const Target& target : targets) {
    WaylandEntry entry(*sway, target.gtk);
    ASSERT_TRUE(entry.wait_focus()) << target.name;
    ASSERT_TRUE(other_app->write_text("abc"));
    EXPECT_EQ(injector->inject(sample, false), InjectOutcome::done) << target.name;
    EXPECT_EQ(entry.text_once(sample), sample) << target.name;
    EXPECT_EQ(clipboard_after(*injector), "abc") << target.name;
  }
}

// GTK 4 fetches the text when it handles the key. (Seen of GTK 3 on Wayland:
// a busy application asks for the text before it handles the key, then again
// as it handles it; the first fetch does not tell that it has pasted.)
TEST_F(WaylandInjector, ASlowTargetStillPastesTheDictatedText) {
  auto injector = make_injector();
  // The application handles Control+V 400 ms late, long after the earliest restore.
  WaylandEntry entry(*sway, Gtk::v4, 400ms);
  ASSERT_TRUE(entry.wait_focus());
  ASSERT_TRUE(other_app->write_text("abc"));
  EXPECT_EQ(injector->inject(sample, false), InjectOutcome::done);
  EXPECT_EQ(entry.text_once(sample), sample);
  EXPECT_EQ(clipboard_after(*injector), "abc");
}

// Chromium fetches the clipboard as the keys reach it, and its page again
// when it handles them: nothing tells the two fetches apart, and a restore
// after the first had a page busy then paste the user's old text.
TEST_F(WaylandInjector, ABusyBrowserPagePastesTheDictatedText) {
  if (!BrowserPage::installed()) GTEST_SKIP() << "Chromium is not installed";
  auto injector = make_injector();
  BrowserPage page(sway->client_env(), BrowserWindows::wayland, 400ms);
  ASSERT_TRUE(page.wait_ready()) << page.log();
  ASSERT_TRUE(page.wait_taking_keys([&] { users_keyboard->type_text("x"); })) << page.log();
  tv::test::expect_two_pastes_land(page, *injector, *other_app);
}

// A clipboard watcher reads every text on the clipboard, and may read ours
// again and again (as a test waiting for the clipboard to come back does)
// while a busy target has yet to handle Control+V: the first fetch after the
// keys is then the watcher's, and a restore that followed it would have the
// target paste the user's old clipboard.
TEST_F(WaylandInjector, AWatcherReadingTheClipboardMeanwhileDoesNotRestoreItBeforeTheTargetFetches) {
  auto injector = make_injector();
  WaylandEntry entry(*sway, Gtk::v3, 400ms);
  ASSERT_TRUE(entry.wait_focus());
  ASSERT_TRUE(other_app->write_text("abc"));
  auto watcher_connection = Connection::open();
  auto watcher = DataControlClipboard::open(watcher_connection);
  ASSERT_TRUE(watcher);
  // It reads until the entry has pasted something.
  std::jthread watching([&] {
    while (entry.text().empty()) (void)watcher->read_text();
  });
  EXPECT_EQ(injector->inject(sample, false), InjectOutcome::done);
  EXPECT_EQ(entry.text_once(sample), sample);
  EXPECT_EQ(clipboard_after(*injector), "abc");
}

// A clipboard history tool (wl-paste --watch, as wlroots and KDE desktops run
// them) fetches each new text through data-control the moment it is set,
// while the busy target has yet to handle the keys: its fetch must not pass
// for the target's, or the target pastes the user's old clipboard.
TEST_F(WaylandInjector, AClipboardHistoryToolsFetchIsNotTakenForABusyTargets) {
  auto history = tv::test::make_temp_dir() / "history";
  ChildProcess history_tool(
      {.argv = {"/usr/bin/wl-paste", "--watch", "sh", "-c", R"(cat >> "$0"; echo >> "$0")", history.string()},
       .env = sway->client_env()});
  auto history_holds = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::ifstream in(history);
      std::string line;
      while (std::getline(in, line)) {
        if (line == text) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  };
  auto injector = make_injector();
  WaylandEntry entry(*sway, Gtk::v3, 400ms);
  ASSERT_TRUE(entry.wait_focus());
  std::string pasted;
  for (const std::string text : {"Өглөөний мэнд", " Сайн байна уу"}) {
    ASSERT_TRUE(other_app->write_text("abc"));
    ASSERT_TRUE(history_holds("abc")) << "the history tool is not watching";
    EXPECT_EQ(injector->inject(text, false), InjectOutcome::done);
    pasted += text;
    EXPECT_EQ(entry.text_once(pasted), pasted);
    EXPECT_EQ(clipboard_after(*injector), "abc");
    EXPECT_TRUE(history_holds(text));
  }
}

TEST_F(WaylandInjector, TypesEveryCharacterAndPastesAfterwards) {
  auto injector = make_injector();
  for (const Target& target : targets) {
    WaylandEntry entry(*sway, target.gtk);
    ASSERT_TRUE(entry.wait_focus()) << target.name;
    EXPECT_EQ(injector->inject(sample, true), InjectOutcome::done) << target.name;
    EXPECT_EQ(entry.text_once(sample), sample) << target.name;
    // A keymap with characters of its own went up for the text: the real keys still work.
    ASSERT_TRUE(other_app->write_text("abc"));
    EXPECT_EQ(injector->inject(" Hello, World!", false), InjectOutcome::done) << target.name;
    EXPECT_EQ(entry.text_once(sample + " Hello, World!"), sample + " Hello, World!") << target.name;
  }
}

TEST_F(WaylandInjector, TypesMoreMissingCharactersThanTheSpareCodesCarry) {
  auto injector = make_injector();
  const std::string text =
      "Өнөөдөр бид шинэ төслийн талаар ярилцав. Аа Бб Вв Гг Дд Ее Ёё Жж Зз Ии Йй Кк Лл Мм Нн Оо Өө Пп Рр Сс Тт "
      "Уу Үү Фф Хх Цц Чч Шш Щщ Ъъ Ыы Ьь Ээ Юю Яя ß € 漢字";
  WaylandEntry entry(*sway, Gtk::v3);
  ASSERT_TRUE(entry.wait_focus());
  EXPECT_EQ(injector->inject(text, true), InjectOutcome::done);
  EXPECT_EQ(entry.text_once(text), text);
}

}  // namespace
