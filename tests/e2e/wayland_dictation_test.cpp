// Dictation with the real program into a native Wayland application, as in a
// user's sway session: the program's windows on sway's own Xwayland (DISPLAY
// as sway sets it), or natively on sway where there is no Xwayland; the
// target entry focused on the same sway, and the text through sway's clipboard
// and virtual keyboard. sway focuses every managed window it maps: an overlay
// that took the focus would take the paste.
#include "e2e/scenario.hpp"
#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "support/sway_session.hpp"
#include "support/wayland_entry.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;
using injector::wayland::Connection;
using injector::wayland::DataControlClipboard;
using injector::wayland::VirtualKeyboard;

constexpr auto step_limit = DictationScenario::step_limit;
const std::string spoken = "өнөөдөр цаг агаар сайхан байна";
const std::string expected = "Өнөөдөр цаг агаар сайхан байна";

struct Desk {
  std::chrono::milliseconds entry_busy{0};  // the entry's stall on Control+V
  bool history_tool = false;                // wl-paste --watch, reading each new clipboard text
};

class WaylandDictation : public ::testing::Test {
 protected:
  // sway with the program on its Xwayland, or with no Xwayland at all and
  // the program's windows native Wayland ones.
  void start(test::Xwayland xwayland, Desk desk = {}) {
    sway_.emplace("", xwayland);
    if (desk.history_tool) {
      history_tool_.emplace(
          test::ChildOptions{.argv = {"/usr/bin/wl-paste", "--watch", "cat"}, .env = sway_->client_env()});
    }
    // The user's keyboard and clipboard on the Wayland desktop.
    users_ = Connection::open(sway_->wayland_display().c_str());
    ASSERT_TRUE(users_);
    users_keyboard_ = VirtualKeyboard::open(users_, {}, 0ms);
    users_clipboard_ = DataControlClipboard::open(users_);
    ASSERT_TRUE(users_keyboard_ && users_clipboard_);
    entry_.emplace(*sway_, test::Gtk::v3, desk.entry_busy);
    ASSERT_TRUE(entry_->wait_focus());

    scenario_.emplace("сайн байна уу, " + spoken);
    scenario_->finish_stream_with(spoken);
    ASSERT_NO_THROW(scenario_->sign_in());
    // The test's bus offers no GlobalShortcuts portal: the dictation comes
    // through the launch commands a desktop binding runs.
    Launch launch{.env = {{"WAYLAND_DISPLAY", sway_->wayland_display()}, {"XDG_SESSION_TYPE", "wayland"}}};
    if (xwayland == test::Xwayland::on) {
      launch.env["DISPLAY"] = sway_->x_display();
    } else {
      launch.unset.push_back("DISPLAY");
    }
    ASSERT_NO_THROW(scenario_->start(true, std::move(launch), "shortcuts=command"));
    ASSERT_TRUE(users_clipboard_->write_text("the earlier clipboard"));
  }

  void SetUp() override {
    if (!test::SwaySession::installed()) GTEST_SKIP() << "sway is not installed";
  }

  void TearDown() override {
    if (HasFailure() && scenario_ && scenario_->program()) {
      std::cerr << "--- the program's log ---\n" << scenario_->program()->log();
    }
    scenario_.reset();
  }

  // A dictation started and ended as desktop bindings of the two commands do;
  // `during` runs while the phrase plays.
  Take speak_between(const char* start, const char* stop, const std::function<void()>& during = {}) {
    auto launch = [&](const char* command) {
      EXPECT_EQ(scenario_->program()->launch_again({command}), 0) << command;
    };
    return scenario_->speak_between([&] { launch(start); }, [&] { launch(stop); }, during);
  }

  // While the overlay shows, the user's entry keeps the keyboard (a paste
  // lends it to our virtual keyboard for a moment, which is why losses are
  // not counted).
  std::function<void()> expect_focus_kept = [this] {
    EXPECT_FALSE(entry_->wait_focus_lost(std::chrono::milliseconds(300))) << "the overlay took the focus";
  };

  bool wait_until(const std::function<bool()>& done) { return scenario_->wait_until(done, step_limit); }
  bool clipboard_given_back() {
    return wait_until([&] { return users_clipboard_->read_text() == "the earlier clipboard"; });
  }

  std::optional<test::SwaySession> sway_;
  std::optional<test::ChildProcess> history_tool_;
  std::shared_ptr<Connection> users_;
  std::unique_ptr<VirtualKeyboard> users_keyboard_;
  std::unique_ptr<DataControlClipboard> users_clipboard_;
  std::optional<test::WaylandEntry> entry_;
  std::optional<DictationScenario> scenario_;
};

TEST_F(WaylandDictation, TheSpokenTextLandsInANativeWaylandEntryAndTheClipboardComesBack) {
  ASSERT_NO_FATAL_FAILURE(start(test::Xwayland::on));
  Take take = speak_between("--hold-start", "--hold-stop", expect_focus_kept);
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(clipboard_given_back());
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
  EXPECT_TRUE(scenario_->program()->logged(
      "injection on Wayland: clipboard through wlr data-control, keys through the virtual keyboard"));
}

// A clipboard history tool fetches our text the moment it is set, while the
// busy entry has yet to handle Control+V: the entry still gets the dictation,
// never the earlier clipboard.
TEST_F(WaylandDictation, WithAClipboardHistoryToolRunningABusyEntryGetsTheSpokenText) {
  ASSERT_NO_FATAL_FAILURE(start(test::Xwayland::on, {.entry_busy = 400ms, .history_tool = true}));
  Take take = speak_between("--hold-start", "--hold-stop");
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(clipboard_given_back());
}

// The AI shortcut's hold through its launch commands: the panel opens with
// the dictated text and takes the keyboard; the first operation's key and
// Enter choose a rewrite; the panel hides, sway gives the keyboard back to
// the native entry and the rewrite lands there.
TEST_F(WaylandDictation, TheAiHoldOpensThePanelAndTheChosenRewriteLandsInTheNativeEntry) {
  ASSERT_NO_FATAL_FAILURE(start(test::Xwayland::on));
  ASSERT_TRUE(speak_between("--ai-hold-start", "--ai-hold-stop").listened);
  ASSERT_TRUE(entry_->wait_focus_lost(step_limit)) << "the AI panel takes the keyboard";
  EXPECT_EQ(entry_->text(), "") << "an AI dictation inserts nothing by itself";
  // Enter inserts the rewrite once the operations are loaded and the rewrite
  // has streamed to its end; until then the keys are sent again.
  const std::string rewrite = "[clean/formal] " + expected;
  EXPECT_TRUE(wait_until([&] {
    return users_keyboard_->type_text("1") && users_keyboard_->type_text("\n") &&
           entry_->wait_focus(std::chrono::seconds(3));
  })) << "the panel hides and the entry has the keyboard again";
  EXPECT_EQ(entry_->text_once(rewrite, step_limit), rewrite);
  EXPECT_TRUE(clipboard_given_back());
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
}

// Without Xwayland the overlay is a layer surface that takes no keyboard.
TEST_F(WaylandDictation, WithoutXwaylandTheOverlayLeavesTheFocusAndTheTextLandsInTheNativeEntry) {
  ASSERT_NO_FATAL_FAILURE(start(test::Xwayland::off));
  ASSERT_TRUE(speak_between("--toggle", "--toggle", expect_focus_kept).listened);
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(clipboard_given_back());
}

}  // namespace
}  // namespace tv::e2e
