// The Wayland injector on a headless sway (data-control, virtual keyboard)
// against native Wayland GTK 3 and GTK 4 text entries.
#include <gtest/gtest.h>

#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "injector/wayland/wayland_injector.hpp"
#include "support/sway_session.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using tv::injector::InjectOutcome;
using tv::injector::InjectTimings;
using tv::injector::SystemInjector;
using tv::injector::wayland::Connection;
using tv::injector::wayland::DataControlClipboard;
using tv::injector::wayland::VirtualKeyboard;
using tv::test::SwaySession;

namespace {

const std::string sample = "ö ñ ✓ Монгол";

// A text entry in a window of its own, which sway focuses as it opens.
class Entry {
 public:
  Entry(const SwaySession& sway, const char* program, std::chrono::milliseconds busy = 0ms)
      : output_(tv::test::make_temp_dir() / "entry.out"),
        process_({.argv = {program, std::to_string(busy.count())}, .env = sway.client_env(), .output = output_}) {}

  bool wait_focus() {
    return wait([](const std::vector<std::string>& lines) { return std::ranges::count(lines, "focus") > 0; });
  }
  // The entry's text once it is `expected`, else the last one seen in 10 s.
  std::string text_once(const std::string& expected) {
    wait([&](const std::vector<std::string>& lines) { return last_text(lines) == expected; });
    return last_text(lines());
  }

 private:
  std::vector<std::string> lines() const {
    std::ifstream in(output_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static std::string last_text(const std::vector<std::string>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->starts_with("text:")) return line->substr(5);
    }
    return "";
  }
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(lines())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::filesystem::path output_;
  tv::test::ChildProcess process_;
};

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
    auto made = tv::injector::wayland::make_wayland_injector(tv::test::make_temp_dir(), timings);
    EXPECT_TRUE(made);
    // sway offers a virtual keyboard: typing takes any character.
    EXPECT_FALSE(made->typing_pastes);
    return made->injector;
  }

  std::optional<SwaySession> sway;
  std::shared_ptr<Connection> other_app_connection;
  std::unique_ptr<DataControlClipboard> other_app;
  std::unique_ptr<VirtualKeyboard> users_keyboard;
};

struct Target {
  const char* name;
  const char* program;
};
const Target targets[] = {{"GTK 3", TV_ENTRY_GTK3}, {"GTK 4", TV_ENTRY_GTK4}};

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
    Entry entry(*sway, target.program);
    ASSERT_TRUE(entry.wait_focus()) << target.name;
    ASSERT_TRUE(other_app->write_text("abc"));
    EXPECT_EQ(injector->inject(sample, false), InjectOutcome::done) << target.name;
    EXPECT_EQ(entry.text_once(sample), sample) << target.name;
    EXPECT_EQ(other_app->read_text(), "abc") << target.name;
  }
}

// GTK 4 fetches the text when it handles the key. (GTK 3 on Wayland fetches
// it as the new clipboard is announced and pastes its copy later: the fetch
// is in before the key is handled, however busy the application.)
TEST_F(WaylandInjector, ASlowTargetStillPastesTheDictatedText) {
  auto injector = make_injector();
  // The application handles Control+V 400 ms late, long after the earliest restore.
  Entry entry(*sway, TV_ENTRY_GTK4, 400ms);
  ASSERT_TRUE(entry.wait_focus());
  ASSERT_TRUE(other_app->write_text("abc"));
  EXPECT_EQ(injector->inject(sample, false), InjectOutcome::done);
  EXPECT_EQ(entry.text_once(sample), sample);
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(WaylandInjector, TypesEveryCharacterAndPastesAfterwards) {
  auto injector = make_injector();
  for (const Target& target : targets) {
    Entry entry(*sway, target.program);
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
  Entry entry(*sway, TV_ENTRY_GTK3);
  ASSERT_TRUE(entry.wait_focus());
  EXPECT_EQ(injector->inject(text, true), InjectOutcome::done);
  EXPECT_EQ(entry.text_once(text), text);
}

}  // namespace
