// The shortcut matcher fed by the X11 tap, with keys pressed by another
// process (xdotool through XTest) as a user would press them.
#include <gtest/gtest.h>

#include "keyboard/keys/accelerator.hpp"
#include "keyboard/x11/tap.hpp"
#include "support/text_window.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <mutex>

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
    // The tap sleeps until an event: changes of what to grab and the stop at
    // the end must wake it themselves.
    tap = tv::keyboard::x11::spawn_keyboard_tap(state, posted, {.retry = 100ms});
    window = std::make_unique<tv::testing::TextWindow>();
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

TEST_F(TapTest, NothingFiresWhilePausedAndTheChordReachesTheApplication) {
  state->set_paused(true);
  window->pump_for(100ms);  // grabs released, so the settings page can record keys
  xdotool("keydown ctrl alt sleep 0.25 keyup alt ctrl");
  xdotool("key ctrl+alt+a");
  EXPECT_EQ(received(0), std::vector<KeyMsg>{});
}

}  // namespace
