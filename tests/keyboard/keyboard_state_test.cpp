/*
 * Feeds keyboard events to KeyboardState and checks two results: the verdict, which keeps a key
 * for the application or drops it, and the pressed, released and cancel messages sent to the
 * listener. The Matcher fixture replaces the clock and turns the timer by hand, so hold times are
 * exact to the millisecond. Messages pile up until take() empties the list, so each expectation
 * covers what was sent since the take before it. The last test runs the real timer thread instead.
 */
#include "keyboard/keyboard_state.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tv::keyboard {
namespace {

using namespace std::chrono_literals;
using Verdict = TapVerdict;

constexpr std::uint8_t ctrl = mod_ctrl, alt = mod_alt, shift = mod_shift;
const KeyMsg pressed0{KeyMsgKind::pressed, 0};
const KeyMsg pressed1{KeyMsgKind::pressed, 1};
const KeyMsg released0{KeyMsgKind::released, 0};
const KeyMsg released1{KeyMsgKind::released, 1};
// A cancel carries 0 even when shortcut 1 is the active one.
const KeyMsg cancel{KeyMsgKind::cancel, 0};

// Escape is not in the key table and has its own constant. Any other name must be in the table,
// because the lookup result is dereferenced unchecked.
std::uint32_t code(std::string_view name) {
  if (name == "Escape") return x11_escape_keycode;
  return x11_keycode(key_table[*find_key_by_name(name)]);
}

// The matcher driven by a script: a manual clock, the timer turned by hand.
class Matcher : public ::testing::Test {
 protected:
  Matcher()
      : state_([this](KeyMsg m) { messages_.push_back(m); }, [this] { ++status_calls_; },
               KeyboardOptions{.now = [this] { return now_; }}) {
    // The first shortcut is contained in the second, so pressing Ctrl+Alt alone is ambiguous until
    // the hold time has passed or KeyA arrives.
    bind("Ctrl+Alt", "Ctrl+Alt+KeyA");
  }

  void bind(std::string_view basic, std::string_view ai) {
    state_.set_bindings({make_binding(*parse_accelerator(basic), 0), make_binding(*parse_accelerator(ai), 1)});
  }
  // A flags event carries the full set of modifiers now down, not the change. The final false says
  // that the event is not one of the program's own.
  Verdict flags(std::uint8_t mask) { return state_.on_tap_event({KeyEvent::Type::flags_changed, 0, mask, false}); }
  // The event's own mask is 0, so the matcher has to combine the key with the modifiers of the
  // last flags event.
  Verdict down(std::string_view key) {
    return state_.on_tap_event({KeyEvent::Type::key_down, code(key), 0, false});
  }
  Verdict up(std::string_view key) { return state_.on_tap_event({KeyEvent::Type::key_up, code(key), 0, false}); }
  // Lets time pass with the shortcut timer running.
  void wait(std::chrono::milliseconds ms) {
    // The clock moves first and the timer then runs once, so a deadline that falls exactly at the
    // end of the wait counts as reached.
    now_ += ms;
    state_.run_timer_turn();
  }
  std::vector<KeyMsg> take() { return std::exchange(messages_, {}); }

  std::chrono::steady_clock::time_point now_{};
  std::vector<KeyMsg> messages_;
  int status_calls_ = 0;
  // The callbacks given to state_ use the members above, so state_ comes last: it is built after
  // them and destroyed before them.
  KeyboardState state_;
};

TEST_F(Matcher, ModifierOnlyFiresAfterItsHoldTimeAndReleasesOnAnyModifier) {
  EXPECT_EQ(flags(ctrl), Verdict::keep);
  EXPECT_EQ(flags(ctrl | alt), Verdict::keep);
  wait(149ms);
  EXPECT_TRUE(take().empty());
  // 149 + 1 = 150 ms is the default hold time, and reaching it exactly is enough.
  wait(1ms);
  EXPECT_EQ(take(), std::vector{pressed0});
  wait(1000ms);
  EXPECT_TRUE(take().empty()) << "fires once";
  // Letting go of one of the two modifiers ends the shortcut; the second one going up later sends
  // nothing more.
  EXPECT_EQ(flags(ctrl), Verdict::keep);
  EXPECT_EQ(take(), std::vector{released0});
  EXPECT_EQ(flags(0), Verdict::keep);
  EXPECT_TRUE(take().empty());
}

TEST_F(Matcher, ChordWithinTheHoldTimeFiresOnlyTheChordAndHidesItsKey) {
  flags(ctrl);
  flags(ctrl | alt);
  wait(100ms);
  // The chord needs no hold time. Its key is dropped on press, on repeat and on release, so the
  // application does not see half of a keystroke.
  EXPECT_EQ(down("KeyA"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{pressed1});
  wait(500ms);
  EXPECT_TRUE(take().empty()) << "the pending Ctrl+Alt was dropped";
  EXPECT_EQ(down("KeyA"), Verdict::drop) << "repeats of a swallowed key";
  flags(ctrl);
  flags(0);
  EXPECT_TRUE(take().empty()) << "a chord ignores its modifiers' release";
  EXPECT_EQ(up("KeyA"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{released1});
}

TEST_F(Matcher, ChordAfterTheModifierShortcutFiredCancelsItFirst) {
  flags(ctrl);
  flags(ctrl | alt);
  wait(300ms);
  EXPECT_EQ(take(), std::vector{pressed0});
  EXPECT_EQ(down("KeyA"), Verdict::drop);
  // The listener has to hear that shortcut 0 was called off before shortcut 1 starts. No released0
  // follows, since the cancel already ended it.
  EXPECT_EQ((take()), (std::vector{cancel, pressed1}));
  EXPECT_EQ(up("KeyA"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{released1});
}

TEST_F(Matcher, OtherKeyWhileModifierShortcutActiveCancelsAndReachesTheApplication) {
  flags(ctrl);
  flags(ctrl | alt);
  wait(150ms);
  take();
  EXPECT_EQ(down("KeyB"), Verdict::keep);
  EXPECT_EQ(take(), std::vector{cancel});
  EXPECT_EQ(up("KeyB"), Verdict::keep);
  // The cancel has ended the shortcut, so letting go of the modifiers must not send a release as
  // well.
  flags(0);
  EXPECT_TRUE(take().empty());
}

TEST_F(Matcher, KeyPressedUnderAModifierBlocksArmingUntilAllModifiersAreUp) {
  flags(ctrl);
  // Using Ctrl for another command marks the modifiers as dirty, so adding Alt afterwards does not
  // arm Ctrl+Alt.
  EXPECT_EQ(down("KeyC"), Verdict::keep);  // copy
  EXPECT_EQ(up("KeyC"), Verdict::keep);
  flags(ctrl | alt);
  wait(500ms);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(state_.snapshot().chord_dirty);
  // Letting go of Ctrl alone is not enough; the mark is cleared only when the mask reaches 0.
  flags(alt);
  wait(500ms);
  flags(0);
  EXPECT_FALSE(state_.snapshot().chord_dirty);
  flags(ctrl);
  flags(ctrl | alt);
  wait(150ms);
  EXPECT_EQ(take(), std::vector{pressed0});
}

TEST_F(Matcher, MaskMustMatchExactly) {
  flags(ctrl);
  flags(ctrl | alt);
  // Shift arrives while Ctrl+Alt is pending, and the larger set matches no binding, so the pending
  // press is dropped.
  flags(ctrl | alt | shift);
  wait(1000ms);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(state_.snapshot().pending);
  EXPECT_EQ(down("KeyA"), Verdict::keep) << "Ctrl+Alt+Shift+KeyA is not Ctrl+Alt+KeyA";
  EXPECT_TRUE(take().empty());
}

TEST_F(Matcher, HeldKeyDelaysArmingUntilItsRelease) {
  EXPECT_EQ(down("KeyX"), Verdict::keep);
  flags(ctrl);
  flags(ctrl | alt);
  wait(500ms);
  EXPECT_TRUE(take().empty());
  // The hold time starts at this release. The 500 ms already spent with both modifiers down do not
  // count, so another full 150 ms are needed.
  EXPECT_EQ(up("KeyX"), Verdict::keep);
  wait(149ms);
  EXPECT_TRUE(take().empty());
  wait(1ms);
  EXPECT_EQ(take(), std::vector{pressed0});
}

TEST_F(Matcher, EscapeCancelsOnlyWhileEscapeCancelIsOn) {
  flags(ctrl);
  flags(ctrl | alt);
  wait(150ms);
  state_.set_escape_cancel(true);
  EXPECT_EQ(take(), std::vector{pressed0});
  EXPECT_EQ(down("Escape"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{cancel});
  // The press was hidden from the application, so the release is hidden too.
  EXPECT_EQ(up("Escape"), Verdict::drop);
  flags(ctrl);
  flags(0);
  EXPECT_TRUE(take().empty()) << "nothing left to release";

  // With escape cancel off, Escape acts like any key outside the shortcut: it still cancels, but
  // it reaches the application.
  state_.set_escape_cancel(false);
  flags(ctrl);
  flags(ctrl | alt);
  wait(150ms);
  EXPECT_EQ(take(), std::vector{pressed0});
  EXPECT_EQ(down("Escape"), Verdict::keep);
  EXPECT_EQ(take(), std::vector{cancel}) << "any other key cancels a modifier-only shortcut";
  EXPECT_EQ(up("Escape"), Verdict::keep);
}

TEST_F(Matcher, EscapeCancelKeepsAnActiveChord) {
  state_.set_escape_cancel(true);
  flags(ctrl | alt);
  EXPECT_EQ(down("KeyA"), Verdict::drop);
  // Escape reports a cancel but leaves the chord active, so the release of KeyA is still reported
  // afterwards.
  EXPECT_EQ(down("Escape"), Verdict::drop);
  EXPECT_EQ((take()), (std::vector{pressed1, cancel}));
  EXPECT_EQ(up("KeyA"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{released1});
}

TEST_F(Matcher, PausedNeitherArmsNorMatchesButStillReleases) {
  flags(ctrl | alt);
  EXPECT_EQ(down("KeyA"), Verdict::drop);
  take();
  // Pausing does not forget a key already swallowed: its repeats stay hidden, and its release
  // still ends the shortcut.
  state_.set_paused(true);
  EXPECT_EQ(down("KeyA"), Verdict::drop) << "repeat of a swallowed key while paused";
  EXPECT_EQ(up("KeyA"), Verdict::drop);
  EXPECT_EQ(take(), std::vector{released1});

  EXPECT_EQ(down("KeyA"), Verdict::keep) << "paused: the page records the key";
  EXPECT_EQ(up("KeyA"), Verdict::keep);
  flags(0);
  flags(ctrl);
  flags(ctrl | alt);
  wait(1000ms);
  EXPECT_TRUE(take().empty());

  // Resuming does not arm the modifiers already held. Alt has to go up and down again, giving a
  // new flags event, before the hold time starts.
  state_.set_paused(false);
  wait(1000ms);
  EXPECT_TRUE(take().empty()) << "a combination held across the resume needs a new change";
  flags(ctrl);
  flags(ctrl | alt);
  wait(150ms);
  EXPECT_EQ(take(), std::vector{pressed0});
}

TEST_F(Matcher, OwnEventsPassUnmatchedAndChangeNothing) {
  const auto before = state_.snapshot();
  // Taken as real input these events would fire Ctrl+Alt+KeyA. The last field marks them as the
  // program's own, so they leave the modifiers, pressed keys and pending press untouched.
  EXPECT_EQ(state_.on_tap_event({KeyEvent::Type::flags_changed, 0, ctrl | alt, true}), Verdict::keep);
  EXPECT_EQ(state_.on_tap_event({KeyEvent::Type::key_down, code("KeyA"), 0, true}), Verdict::keep);
  EXPECT_EQ(state_.on_tap_event({KeyEvent::Type::key_up, code("KeyA"), 0, true}), Verdict::keep);
  wait(1000ms);
  EXPECT_TRUE(take().empty());
  const auto after = state_.snapshot();
  EXPECT_EQ(after.mods, before.mods);
  EXPECT_EQ(after.pressed, 0u);
  EXPECT_FALSE(after.pending);
}

TEST_F(Matcher, SetBindingsDropsAPendingPressButKeepsTheActiveOne) {
  flags(ctrl | alt);
  EXPECT_TRUE(state_.snapshot().pending);
  // Ctrl+Alt is bound again unchanged, yet the pending press is dropped. The held modifiers are
  // remembered, so KeyB completes the new chord at once.
  bind("Ctrl+Alt", "Ctrl+Alt+KeyB");
  wait(1000ms);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(down("KeyB"), Verdict::drop);
  // KeyB is now bound to nothing, but its release still belongs to the shortcut it started and is
  // reported with that shortcut's number, 1.
  bind("Ctrl+Shift", "Super+KeyQ");
  EXPECT_EQ(up("KeyB"), Verdict::drop);
  EXPECT_EQ((take()), (std::vector{pressed1, released1}));
}

TEST_F(Matcher, KeysOutsideTheTableAndHighFunctionKeys) {
  bind("Ctrl+Alt", "F24");
  EXPECT_EQ(state_.on_tap_event({KeyEvent::Type::key_down, 0x12345, 0, false}), Verdict::keep);
  EXPECT_EQ(state_.on_tap_event({KeyEvent::Type::key_up, 0x12345, 0, false}), Verdict::keep);
  EXPECT_EQ(down("F24"), Verdict::drop) << "F21-F24 exist on PC keyboards";
  EXPECT_EQ(up("F24"), Verdict::drop);
  EXPECT_EQ((take()), (std::vector{pressed1, released1}));
  // 0x10000 does not fit in 16 bits and becomes raw 0xFFFFFFFF, while 135 is merely not in the
  // table and keeps its number.
  EXPECT_EQ(classify_x11_keycode(0x10000), (Key{Key::Kind::raw, 0xFFFFFFFF}));
  EXPECT_EQ(classify_x11_keycode(135), (Key{Key::Kind::raw, 135}));
  EXPECT_EQ(classify_x11_keycode(9), (Key{Key::Kind::escape, 0}));
  EXPECT_EQ(classify_x11_keycode(38), (Key{Key::Kind::named, 0}));
}

TEST_F(Matcher, TapStatusIsReportedOnlyOnChange) {
  // The tap starts inactive, so this changes nothing. Of the four calls only the first true and
  // the last false are changes, hence two reports.
  state_.set_tap_active(false);
  EXPECT_EQ(status_calls_, 0);
  state_.set_tap_active(true);
  state_.set_tap_active(true);
  EXPECT_TRUE(state_.tap_active());
  state_.set_tap_active(false);
  EXPECT_EQ(status_calls_, 2);
}

TEST_F(Matcher, TimerSleepsUntilTheDeadline) {
  // The return value is how long the timer may sleep: a full minute when nothing is pending,
  // otherwise the rest of the hold time, here 150 - 40 = 110 ms.
  EXPECT_EQ(state_.run_timer_turn(), 60000ms);
  flags(ctrl | alt);
  now_ += 40ms;
  EXPECT_EQ(state_.run_timer_turn(), 110ms);
  now_ += 110ms;
  EXPECT_EQ(state_.run_timer_turn(), 0ms);
  EXPECT_EQ(take(), std::vector{pressed0});
}

// The real "shortcut-timer" thread on the real clock, with a short hold time.
TEST(ShortcutTimerThread, FiresAPendingShortcutAndStops) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<KeyMsg> got;
  auto state = std::make_shared<KeyboardState>(
      [&](KeyMsg m) {
        // This callback runs on the timer thread while the test thread reads got, so both take the
        // mutex.
        std::lock_guard lock(mutex);
        got.push_back(m);
        cv.notify_all();
      },
      nullptr, KeyboardOptions{.arm_delay = 5ms});
  state->set_bindings({make_binding(*parse_accelerator("Ctrl+Alt"), 0)});
  // Declared after everything the callback uses. If an assertion returns early, the lock is
  // released first, then the jthread stops and joins while those variables still exist.
  std::jthread timer = spawn_shortcut_timer(state);
  ASSERT_TRUE(timer.joinable());
  state->on_tap_event({KeyEvent::Type::flags_changed, 0, ctrl | alt, false});
  std::unique_lock lock(mutex);
  // The predicate looks at got under the lock, so a message that arrived before the wait began is
  // not missed. The 5 s only limit a failing run; the hold time is 5 ms.
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector{pressed0});
  // Released before the join, because the timer thread could otherwise wait for this mutex in the
  // callback while the test waits for the thread.
  lock.unlock();
  timer.request_stop();
  timer.join();
}

}  // namespace
}  // namespace tv::keyboard
