// The shortcut matcher fed by the X11 tap, with keys pressed by another
// process (xdotool through XTest) as a user would press them.
#include <gtest/gtest.h>

#include "keyboard/keys/accelerator.hpp"
#include "keyboard/x11/tap.hpp"
#include "log/log.hpp"
#include "support/text_window.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

using namespace std::chrono_literals;
using tv::keyboard::KeyboardState;
using tv::keyboard::KeyMsg;
using tv::keyboard::KeyMsgKind;

namespace {

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

class TapTest : public testing::Test {
 protected:
  void SetUp() override {
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no X display";
    XCloseDisplay(probe);
    state = std::make_shared<KeyboardState>(
        [this](KeyMsg message) {
          std::lock_guard lock(mutex);
          messages.push_back(message);
        },
        [] {});
    state->set_bindings({tv::keyboard::make_binding(*tv::keyboard::parse_accelerator("Ctrl+Alt"), 0),
                         tv::keyboard::make_binding(*tv::keyboard::parse_accelerator("Ctrl+Alt+KeyA"), 1)});
    timer = tv::keyboard::spawn_shortcut_timer(state);
    // GTK first, as in the program: its X error handler is then the one ours
    // hands other connections' errors to, not one that replaces ours.
    window = std::make_unique<tv::testing::TextWindow>();
    // The tap sleeps until an event: changes of what to grab and the stop at
    // the end must wake it themselves.
    tap = tv::keyboard::x11::spawn_keyboard_tap(state, posted, {.retry = 100ms});
    ASSERT_TRUE(window->pump_until([&] { return state->tap_active(); }));
    window->pump_for(100ms);  // the grabs are in place
  }

  std::vector<KeyMsg> received(std::size_t count) {
    window->pump_until([&] {
      std::lock_guard lock(mutex);
      return messages.size() >= count;
    });
    window->pump_for(300ms);  // nothing more arrives
    std::lock_guard lock(mutex);
    return messages;
  }

  std::mutex mutex;
  std::vector<KeyMsg> messages;
  std::shared_ptr<tv::x11::PostedKeys> posted = std::make_shared<tv::x11::PostedKeys>();
  std::shared_ptr<KeyboardState> state;
  std::jthread timer;
  std::jthread tap;
  std::unique_ptr<tv::testing::TextWindow> window;
};

const KeyMsg pressed_basic{KeyMsgKind::pressed, 0};
const KeyMsg released_basic{KeyMsgKind::released, 0};
const KeyMsg pressed_ai{KeyMsgKind::pressed, 1};
const KeyMsg released_ai{KeyMsgKind::released, 1};

TEST_F(TapTest, ModifiersHeldAloneFireAfterTheirDelay) {
  xdotool("keydown ctrl alt sleep 0.25 keyup alt ctrl");
  EXPECT_EQ(received(2), (std::vector<KeyMsg>{pressed_basic, released_basic}));
}

TEST_F(TapTest, AChordFiresAtOnceAndItsKeyNeverReachesTheApplication) {
  xdotool("keydown ctrl alt a sleep 0.1 keyup a sleep 0.1 keyup alt ctrl");
  EXPECT_EQ(received(2), (std::vector<KeyMsg>{pressed_ai, released_ai}));
  xdotool("type b");
  window->pump_until([&] { return window->text() == "b"; });
  EXPECT_EQ(window->text(), "b") << "the window has the focus; only the chord's key was taken";
}

// The X server repeats a held key (its default); a repeat must not end the
// hold: only the key's real release does.
TEST_F(TapTest, AChordHeldPastAutoRepeatEndsOnlyAtItsRelease) {
  Display* display = XOpenDisplay(nullptr);
  XAutoRepeatOn(display);
  XKeyboardState keyboard;
  XGetKeyboardControl(display, &keyboard);
  XCloseDisplay(display);
  ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOn);

  xdotool("keydown ctrl alt a");
  window->pump_for(1500ms);  // several repeats after the first half second
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(messages, std::vector<KeyMsg>{pressed_ai}) << "still held";
  }
  xdotool("keyup a keyup alt ctrl");
  EXPECT_EQ(received(2), (std::vector<KeyMsg>{pressed_ai, released_ai}));
  EXPECT_EQ(window->text(), "") << "no repeat of the chord's key reached the application";
}

TEST_F(TapTest, OurOwnAnnouncedKeysPassUnmatchedOtherXTestClientsDoNot) {
  Display* display = XOpenDisplay(nullptr);
  KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  posted->announce(2);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, alt, True, CurrentTime);
  XSync(display, False);
  window->pump_for(300ms);
  posted->announce(2);
  XTestFakeKeyEvent(display, alt, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(received(0), std::vector<KeyMsg>{});

  xdotool("keydown ctrl alt sleep 0.25 keyup alt ctrl");
  EXPECT_EQ(received(2), (std::vector<KeyMsg>{pressed_basic, released_basic}));
}

TEST_F(TapTest, EscapeCancelsOnlyWhileAsked) {
  state->set_escape_cancel(true);
  window->pump_for(100ms);
  xdotool("keydown ctrl alt sleep 0.25 key Escape keyup alt ctrl");
  EXPECT_EQ(received(2), (std::vector<KeyMsg>{pressed_basic, KeyMsg{KeyMsgKind::cancel, 0}}));
}

// A held chord's key grab sends every key to the tap as core events only (no
// raw events while the grab is ours): Escape must still cancel, and neither it
// nor the chord's key may reach the application.
TEST_F(TapTest, EscapeCancelsWhileAChordIsHeld) {
  state->set_escape_cancel(true);
  window->pump_for(100ms);
  xdotool("keydown ctrl alt a sleep 0.2 key Escape sleep 0.2 keyup a keyup alt ctrl");
  EXPECT_EQ(received(3), (std::vector<KeyMsg>{pressed_ai, KeyMsg{KeyMsgKind::cancel, 0}, released_ai}));
  EXPECT_EQ(window->text(), "");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A window manager that binds Alt+Escape refuses the tap's Escape grab at
// every dictation: expected, so it is logged as a warning once.
TEST_F(TapTest, AnEscapeGrabHeldByAnotherClientIsWarnedOnce) {
  auto logged = std::make_shared<std::ostringstream>();
  tv::log::install(tv::log::Settings{tv::log::choose_filter("taviren_voice_lib=info"), false},
                   std::make_shared<spdlog::sinks::ostream_sink_mt>(*logged));
  Display* window_manager = XOpenDisplay(nullptr);
  XGrabKey(window_manager, XKeysymToKeycode(window_manager, XK_Escape), Mod1Mask, DefaultRootWindow(window_manager),
           False, GrabModeAsync, GrabModeAsync);
  XSync(window_manager, False);
  for (int dictation = 0; dictation < 3; ++dictation) {
    state->set_escape_cancel(true);
    window->pump_for(100ms);
    state->set_escape_cancel(false);
    window->pump_for(100ms);
  }
  window->pump_until([&] { return occurrences(logged->str(), "X request failed") > 0; });
  window->pump_for(300ms);  // nothing more arrives
  XCloseDisplay(window_manager);
  tv::log::install(tv::log::Settings{tv::log::Filter(), false});
  EXPECT_EQ(occurrences(logged->str(), "X request failed"), 1U) << logged->str();
}

TEST_F(TapTest, NothingFiresWhilePausedAndTheChordReachesTheApplication) {
  state->set_paused(true);
  window->pump_for(100ms);  // grabs released, so the settings page can record keys
  xdotool("keydown ctrl alt sleep 0.25 keyup alt ctrl");
  xdotool("key ctrl+alt+a");
  EXPECT_EQ(received(0), std::vector<KeyMsg>{});
}

}  // namespace
