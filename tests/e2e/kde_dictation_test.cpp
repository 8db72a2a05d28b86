// Dictation with the real program in a KDE Plasma session: a headless kwin
// with Xwayland, KDE's portals and a keyring on the session's own bus. The
// shortcut is held and released on kwin's keyboard (its fake input), which
// fires the program's binding in the GlobalShortcuts portal; the program's
// windows are on Xwayland, the clipboard goes through wlr data-control and the
// target is a native Wayland GTK entry.
#include "e2e/scenario.hpp"
#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "support/kwin_session.hpp"
#include "support/wayland_entry.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <iostream>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;
using injector::wayland::Connection;
using injector::wayland::DataControlClipboard;

constexpr auto step_limit = DictationScenario::step_limit;
const std::string expected = "Өнөөдөр цаг агаар сайхан байна";

class KdeDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::KwinSession::installed()) GTEST_SKIP() << "kwin or xdg-desktop-portal-kde is not installed";
    kwin_.emplace();
    // The keyring the program finds its sign-in in is the session's.
    kwin_->use_in_this_process();
    auto users = Connection::open(kwin_->wayland_display().c_str());
    ASSERT_TRUE(users);
    users_clipboard_ = DataControlClipboard::open(users);
    ASSERT_TRUE(users_clipboard_);
    entry_.emplace(*kwin_, test::Gtk::v3);
    ASSERT_TRUE(entry_->wait_focus());
    scenario_.emplace("сайн байна уу, өнөөдөр цаг агаар сайхан байна");
    scenario_->finish_stream_with("өнөөдөр цаг агаар сайхан байна");
    ASSERT_NO_THROW(scenario_->sign_in());
    // Ready once the desktop has bound the basic shortcut (Ctrl+Alt+Space).
    ASSERT_NO_THROW(scenario_->start(true, Launch{.env = kwin_->session_env()}, "desktop shortcuts basic=true"));
    ASSERT_TRUE(users_clipboard_->write_text("the earlier clipboard"));
  }

  void TearDown() override {
    if (HasFailure() && scenario_ && scenario_->program()) {
      std::cerr << "--- the program's log ---\n" << scenario_->program()->log();
    }
    scenario_.reset();
  }

  bool wait_until(const std::function<bool()>& done) { return scenario_->wait_until(done, step_limit); }

  std::optional<test::KwinSession> kwin_;
  std::unique_ptr<DataControlClipboard> users_clipboard_;
  std::optional<test::WaylandEntry> entry_;
  std::optional<DictationScenario> scenario_;
};

TEST_F(KdeDictation, HoldToTalkThroughTheGlobalShortcutsPortalPastesIntoANativeEntry) {
  Take take = scenario_->speak_between(
      [&] {
        kwin_->keys_down({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
      },
      [&] {
        kwin_->keys_up({KEY_SPACE, KEY_LEFTALT, KEY_LEFTCTRL});
      });
  ASSERT_TRUE(take.listened) << "the press started a dictation";
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(wait_until([&] { return users_clipboard_->read_text() == "the earlier clipboard"; }))
      << "the clipboard is given back";
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
  EXPECT_EQ(entry_->focus_losses(), 0) << "KDE asks no consent for a keyboard-only session";
  EXPECT_TRUE(scenario_->program()->logged(
      "injection on Wayland: clipboard through wlr data-control, keys through the RemoteDesktop portal"));
}

// The user lets go of Space first and still holds Ctrl+Alt when the paste
// goes out: kwin would join them to the portal's Control+V, so the program
// releases Alt through the portal first (kwin lifts a held key at a release
// from any device) and the paste lands.
TEST_F(KdeDictation, APasteWhileTheUserStillHoldsCtrlAltLands) {
  Take take = scenario_->speak_between(
      [&] {
        kwin_->keys_down({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
      },
      [&] { kwin_->keys_up({KEY_SPACE}); });
  ASSERT_TRUE(take.listened) << "the press started a dictation";
  EXPECT_EQ(entry_->text_once(expected, step_limit), expected);
  EXPECT_TRUE(wait_until([&] { return users_clipboard_->read_text() == "the earlier clipboard"; }))
      << "the clipboard is given back";
  EXPECT_TRUE(kwin_->keys_up({KEY_LEFTALT, KEY_LEFTCTRL}));
  EXPECT_TRUE(wait_until([&] { return scenario_->history().size() == 1; }));
  EXPECT_FALSE(scenario_->error_counted("inject-blocked"));
}

}  // namespace
}  // namespace tv::e2e
