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

TEST(KdeDictation, HoldToTalkThroughTheGlobalShortcutsPortalPastesIntoANativeEntry) {
  if (!test::KwinSession::installed()) GTEST_SKIP() << "kwin or xdg-desktop-portal-kde is not installed";
  test::KwinSession kwin;
  // The keyring the program finds its sign-in in is the session's.
  kwin.use_in_this_process();
  auto users = Connection::open(kwin.wayland_display().c_str());
  ASSERT_TRUE(users);
  auto users_clipboard = DataControlClipboard::open(users);
  ASSERT_TRUE(users_clipboard);
  test::WaylandEntry entry(kwin, test::Gtk::v3);
  ASSERT_TRUE(entry.wait_focus());

  DictationScenario scenario("сайн байна уу, өнөөдөр цаг агаар сайхан байна");
  scenario.finish_stream_with("өнөөдөр цаг агаар сайхан байна");
  ASSERT_NO_THROW(scenario.sign_in());
  // Ready once the desktop has bound the basic shortcut (Ctrl+Alt+Space).
  ASSERT_NO_THROW(scenario.start(true, Launch{.env = kwin.session_env()}, "desktop shortcuts basic=true"));
  ASSERT_TRUE(users_clipboard->write_text("the earlier clipboard"));

  Take take = scenario.speak_between(
      [&] {
        kwin.keys_down({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
      },
      [&] {
        kwin.keys_up({KEY_SPACE, KEY_LEFTALT, KEY_LEFTCTRL});
      });
  ASSERT_TRUE(take.listened) << "the press started a dictation";
  const std::string expected = "Өнөөдөр цаг агаар сайхан байна";
  EXPECT_EQ(entry.text_once(expected, step_limit), expected);
  EXPECT_TRUE(
      scenario.wait_until([&] { return users_clipboard->read_text() == "the earlier clipboard"; }, step_limit))
      << "the clipboard is given back";
  EXPECT_TRUE(scenario.wait_until([&] { return scenario.history().size() == 1; }, step_limit));
  EXPECT_EQ(entry.focus_losses(), 0) << "KDE asks no consent for a keyboard-only session";
  EXPECT_TRUE(scenario.program()->logged(
      "injection on Wayland: clipboard through wlr data-control, keys through the RemoteDesktop portal"));
  if (HasFailure()) std::cerr << "--- the program's log ---\n" << scenario.program()->log();
}

}  // namespace
}  // namespace tv::e2e
