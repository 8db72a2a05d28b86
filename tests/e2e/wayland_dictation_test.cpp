// A dictation of the real program into a native Wayland application, as in a
// user's sway session: the program's windows on sway's own Xwayland (DISPLAY
// as sway sets it), the target entry focused on the same sway, and the text
// through sway's clipboard and virtual keyboard. sway focuses every managed
// window it maps: an overlay that took the focus would take the paste.
#include "e2e/scenario.hpp"
#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "support/sway_session.hpp"
#include "support/wayland_entry.hpp"

#include <gtest/gtest.h>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;
using injector::wayland::Connection;
using injector::wayland::DataControlClipboard;
using injector::wayland::VirtualKeyboard;

TEST(WaylandDictation, TheSpokenTextLandsInANativeWaylandEntryAndTheClipboardComesBack) {
  if (!test::SwaySession::installed()) GTEST_SKIP() << "sway is not installed";
  test::SwaySession sway("", test::Xwayland::on);
  // The user's keyboard and clipboard on the Wayland desktop.
  auto users = Connection::open(sway.wayland_display().c_str());
  ASSERT_TRUE(users);
  auto users_keyboard = VirtualKeyboard::open(users, {}, 0ms);
  auto users_clipboard = DataControlClipboard::open(users);
  ASSERT_TRUE(users_keyboard && users_clipboard);
  test::WaylandEntry entry(sway, test::Gtk::v3);
  ASSERT_TRUE(entry.wait_focus());

  DictationScenario scenario("сайн байна уу, өнөөдөр цаг агаар сайхан байна");
  scenario.finish_stream_with("өнөөдөр цаг агаар сайхан байна");
  ASSERT_NO_THROW(scenario.sign_in());
  // The test's bus offers no GlobalShortcuts portal: the dictation comes
  // through the launch commands a desktop binding runs.
  ASSERT_NO_THROW(scenario.start(true,
                                 Launch{.env = {{"WAYLAND_DISPLAY", sway.wayland_display()},
                                                {"DISPLAY", sway.x_display()},
                                                {"XDG_SESSION_TYPE", "wayland"}}},
                                 "shortcuts=command"));
  ASSERT_TRUE(users_clipboard->write_text("the earlier clipboard"));

  auto launch = [&](const char* command) { EXPECT_EQ(scenario.program()->launch_again({command}), 0) << command; };
  Take take = scenario.speak_between([&] { launch("--hold-start"); }, [&] { launch("--hold-stop"); });
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  const std::string expected = "Өнөөдөр цаг агаар сайхан байна";
  EXPECT_EQ(entry.text_once(expected, DictationScenario::step_limit), expected);
  EXPECT_TRUE(scenario.wait_until([&] { return users_clipboard->read_text() == "the earlier clipboard"; },
                                  DictationScenario::step_limit))
      << "the clipboard is given back";
  EXPECT_TRUE(scenario.wait_until([&] { return scenario.history().size() == 1; }, DictationScenario::step_limit));
  EXPECT_TRUE(scenario.program()->logged(
      "injection on Wayland: clipboard through wlr data-control, keys through the virtual keyboard"));
  if (HasFailure()) std::cerr << "--- the program's log ---\n" << scenario.program()->log();
}

}  // namespace
}  // namespace tv::e2e
