// Dictation with the real program in a GNOME session: a headless mutter with
// Xwayland, GNOME's portals and a keyring on the session's own bus. The
// program's windows and its clipboard are on Xwayland, which mutter shares
// with native Wayland applications; the target is a native Wayland GTK entry.
// Control+V goes through the RemoteDesktop portal, whose consent dialog the
// test answers as the user would.
// GNOME 43 has no GlobalShortcuts portal: the dictation comes through
// `--toggle` (`--ai-toggle` for the AI panel), as a custom shortcut of
// GNOME's keyboard settings runs it.
#include "e2e/scenario.hpp"
#include "injector/x11/clipboard.hpp"
#include "support/mutter_session.hpp"
#include "support/wayland_entry.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <iostream>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto step_limit = DictationScenario::step_limit;
const std::string spoken = "өнөөдөр цаг агаар сайхан байна";
const std::string expected = "Өнөөдөр цаг агаар сайхан байна";

class GnomeDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MutterSession::installed()) GTEST_SKIP() << "mutter or xdg-desktop-portal-gnome is not installed";
    mutter_.emplace();
    // The keyring the program finds its sign-in in is the session's.
    mutter_->use_in_this_process();
    entry_.emplace(*mutter_, test::Gtk::v3);
    ASSERT_TRUE(entry_->wait_focus()) << "the native entry has the focus";
    scenario_.emplace("сайн байна уу, " + spoken);
    scenario_->finish_stream_with(spoken);
    ASSERT_NO_THROW(scenario_->sign_in());
    ASSERT_NO_THROW(scenario_->start(true, Launch{.env = mutter_->session_env()}, "shortcuts=command"));
    users_clipboard_ = injector::x11::Clipboard::open(mutter_->x_display().c_str());
    ASSERT_TRUE(users_clipboard_ && users_clipboard_->write_text("the earlier clipboard"));
  }

  void TearDown() override {
    if (HasFailure() && scenario_ && scenario_->program()) {
      std::cerr << "--- the program's log ---\n" << scenario_->program()->log();
    }
    scenario_.reset();
  }

  // A dictation started and ended as a desktop binding of `command` does.
  Take toggle_and_speak(const char* command = "--toggle") {
    auto toggle = [&] { EXPECT_EQ(scenario_->program()->launch_again({command}), 0) << command; };
    return scenario_->speak_between(toggle, toggle);
  }

  // The first dictation, shared in GNOME's dialog: the session for the keys
  // is open from then on.
  void paste_once_with_consent() {
    ASSERT_TRUE(toggle_and_speak().listened) << "the microphone was opened";
    ASSERT_TRUE(mutter_->answer_consent(*entry_, true)) << "the dialog asked";
    ASSERT_EQ(entry_->text_once(expected, step_limit), expected);
    ASSERT_TRUE(wait_until([&] { return clipboard() == "the earlier clipboard"; }));
  }

  bool wait_until(const std::function<bool()>& done) { return scenario_->wait_until(done, step_limit); }
  std::optional<std::string> clipboard() { return users_clipboard_->read_text(); }

  std::optional<test::MutterSession> mutter_;
  std::optional<test::WaylandEntry> entry_;
  std::optional<DictationScenario> scenario_;
  std::unique_ptr<injector::x11::Clipboard> users_clipboard_;
};

// The first paste asks the user through GNOME's dialog. Refused, the text is
// left on the clipboard and the overlay asks the user to press Control+V,
// never a silent success.
TEST_F(GnomeDictation, ARefusedDialogLeavesTheTextOnTheClipboardWithTheCtrlVHint) {
  Take take = toggle_and_speak();
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  ASSERT_TRUE(mutter_->answer_consent(*entry_, false)) << "the dialog asked";
  EXPECT_TRUE(wait_until([&] { return scenario_->error_counted("accessibility-missing"); }))
      << "the overlay shows the Ctrl+V hint";
  EXPECT_EQ(clipboard(), expected) << "the text waits on the clipboard, not given back";
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
  EXPECT_TRUE(entry_->wait_focus()) << "the focus is back in the entry";
  EXPECT_EQ(entry_->text(), "") << "nothing was typed";
  EXPECT_TRUE(scenario_->program()->logged("the user did not allow the program to send keys"));
}

// Shared, the text goes in through the Xwayland clipboard and Control+V from
// the RemoteDesktop portal; the session stays open, so the next dictation
// asks nothing.
TEST_F(GnomeDictation, AnAcceptedDialogPastesIntoTheNativeEntryAndIsNotAskedAgain) {
  Take take = toggle_and_speak();
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  ASSERT_TRUE(mutter_->answer_consent(*entry_, true)) << "the dialog asked";
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(wait_until([&] { return clipboard() == "the earlier clipboard"; })) << "the clipboard is given back";
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
  EXPECT_FALSE(scenario_->error_counted("accessibility-missing"));
  EXPECT_TRUE(scenario_->program()->logged(
      "injection on Wayland: clipboard through the X11 clipboard of Xwayland, keys through the RemoteDesktop portal"));

  const long dialogs = entry_->focus_losses();
  ASSERT_TRUE(toggle_and_speak().listened);
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 2; }));
  EXPECT_EQ(entry_->text_once(expected + expected, step_limit), expected + expected);
  EXPECT_EQ(entry_->focus_losses(), dialogs) << "no second dialog";
  EXPECT_TRUE(wait_until([&] { return clipboard() == "the earlier clipboard"; }));
}

// Without a GlobalShortcuts portal the program binds nothing itself: its start
// says where the shortcuts come from, not that a binding was refused.
TEST_F(GnomeDictation, TheStartNamesTheLaunchCommandsAsTheShortcuts) {
  EXPECT_TRUE(scenario_->program()->logged("the shortcuts come from the desktop's bindings of the launch commands"));
  EXPECT_FALSE(scenario_->program()->logged("cannot be bound on this desktop"));
}

// The AI shortcut through `--ai-toggle`: the panel opens with the dictated
// text and takes the focus; a rewrite is chosen with its key and Enter; the
// panel hides, the focus is back in the native entry and the rewrite lands
// there, the clipboard given back.
TEST_F(GnomeDictation, TheAiToggleOpensThePanelAndTheChosenRewriteLandsInTheNativeEntry) {
  paste_once_with_consent();
  const long focus_losses = entry_->focus_losses();
  ASSERT_TRUE(toggle_and_speak("--ai-toggle").listened);
  ASSERT_TRUE(entry_->wait_focus_lost(step_limit)) << "the AI panel takes the focus";
  EXPECT_EQ(entry_->text(), expected) << "an AI dictation inserts nothing by itself";
  // The first operation's key, then Enter, which inserts the rewrite once the
  // operations are loaded and the rewrite has streamed to its end (the same
  // key again only selects the same rewrite).
  const std::string rewrite = "[clean/formal] " + expected;
  EXPECT_TRUE(wait_until([&] {
    return mutter_->press({KEY_1}) && mutter_->press({KEY_ENTER}) && entry_->wait_focus(std::chrono::seconds(3));
  })) << "the panel hides and the entry has the focus again";
  EXPECT_EQ(entry_->text_once(expected + rewrite, step_limit), expected + rewrite);
  EXPECT_TRUE(wait_until([&] { return clipboard() == "the earlier clipboard"; })) << "the clipboard is given back";
  EXPECT_EQ(entry_->focus_losses(), focus_losses + 1) << "no dialog: the keys' session stayed open";
}

// mutter joins a modifier the user still holds to the portal's Control+V,
// and the entry takes Ctrl+Alt+V for no paste. Nothing fetches the text but
// mutter's own copy of the clipboard, which is not the paste's: the text
// stays on the clipboard with the Ctrl+V hint, never a silent loss.
TEST_F(GnomeDictation, APasteSwallowedByAHeldCtrlAltLeavesTheTextOnTheClipboard) {
  paste_once_with_consent();
  Take take = scenario_->speak_between([&] { EXPECT_EQ(scenario_->program()->launch_again({"--toggle"}), 0); },
                                       [&] {
                                         ASSERT_TRUE(mutter_->keys_down({KEY_LEFTCTRL, KEY_LEFTALT}));
                                         EXPECT_EQ(scenario_->program()->launch_again({"--toggle"}), 0);
                                       });
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(wait_until([&] { return scenario_->error_counted("inject-blocked"); }))
      << "the overlay shows the Ctrl+V hint";
  EXPECT_TRUE(mutter_->keys_up({KEY_LEFTALT, KEY_LEFTCTRL}));
  EXPECT_EQ(clipboard(), expected) << "the text waits on the clipboard";
  EXPECT_EQ(entry_->text(), expected) << "only the first dictation landed";
  EXPECT_TRUE(scenario_->program()->logged("the paste was not taken"));
}

}  // namespace
}  // namespace tv::e2e
