// The injector against a real X server and a real GTK text entry.
#include <gtest/gtest.h>

#include "injector/x11/system_injector.hpp"
#include "x11/text_window.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <future>

using namespace std::chrono_literals;
using tv::injector::InjectOutcome;
using tv::injector::x11::Clipboard;
using tv::injector::x11::InjectTimings;
using tv::injector::x11::KeyPoster;
using tv::injector::x11::SystemInjector;
using tv::testing::TextWindow;

namespace {

// Each test gets a fresh fixture, with one clipboard connection standing in for another
// application and a window that receives the injected text.
class InjectorTest : public testing::Test {
 protected:
  void SetUp() override {
    other_app = Clipboard::open();
    // Skipping here also skips the test body, so tests may use both pointers unchecked.
    if (!other_app) GTEST_SKIP() << "no X display";
    window = std::make_unique<TextWindow>();
  }

  // Runs the injection on its own thread while this one serves the window.
  InjectOutcome inject(SystemInjector& injector, const std::string& text, bool type,
                       std::chrono::milliseconds busy_before_pumping = 0ms) {
    // The injector blocks while the window must keep handling events, so the two need separate
    // threads. The captured references stay valid because get() below joins the result before this
    // function returns.
    auto outcome = std::async(std::launch::async, [&] { return injector.inject(text, type); });
    // Nothing serves the window during this sleep, which imitates an application that is slow to
    // react.
    std::this_thread::sleep_for(busy_before_pumping);
    window->pump_until([&] { return outcome.wait_for(0s) == std::future_status::ready; }, 10s);
    // The injector can finish before the entry has handled its last events, so allow up to a
    // second for the text to appear.
    window->pump_until([&] { return window->text() == text; }, 1s);
    return outcome.get();
  }

  // Shared with the injector, so a test can claim the keys that it announced.
  std::shared_ptr<tv::x11::PostedKeys> posted = std::make_shared<tv::x11::PostedKeys>();
  std::unique_ptr<Clipboard> other_app;
  std::unique_ptr<TextWindow> window;
};

TEST_F(InjectorTest, PastesAndGivesTheUserTheirClipboardBack) {
  ASSERT_TRUE(other_app->write_text("abc"));
  SystemInjector injector(posted);
  EXPECT_EQ(inject(injector, "Сайн байна уу", false), InjectOutcome::done);
  EXPECT_EQ(window->text(), "Сайн байна уу");
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(InjectorTest, ASlowTargetStillPastesTheDictatedText) {
  ASSERT_TRUE(other_app->write_text("abc"));
  SystemInjector injector(posted);
  // The application handles the key 400 ms late, long after the earliest restore.
  EXPECT_EQ(inject(injector, "Өглөөний мэнд", false, 400ms), InjectOutcome::done);
  EXPECT_EQ(window->text(), "Өглөөний мэнд");
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(InjectorTest, WithNothingSavedTheDictatedTextStaysOnTheClipboard) {
  SystemInjector injector(posted);
  EXPECT_EQ(inject(injector, "hello", false), InjectOutcome::done);
  EXPECT_EQ(other_app->read_text(), "hello");
}

// One injector types all three texts, so whatever it sets up for one must not spoil the next.
TEST_F(InjectorTest, TypesTextIncludingCharactersOutsideTheLayout) {
  SystemInjector injector(posted);
  for (std::string text : {std::string("Hello, World!"), std::string("Сайн уу? Өө Үү ß €"),
                           std::string("Өнөөдөр бид шинэ төслийн талаар ярилцаж дараагийн долоо хоногт")}) {
    EXPECT_EQ(inject(injector, text, true), InjectOutcome::done);
    EXPECT_EQ(window->text(), text);
    // The comparison covers the whole entry, so leftovers would make the next text fail.
    window->clear();
  }
}

TEST_F(InjectorTest, TypingAnEmptyTextLeavesEverythingAlone) {
  ASSERT_TRUE(other_app->write_text("abc"));
  SystemInjector injector(posted);
  EXPECT_EQ(inject(injector, "", true), InjectOutcome::done);
  EXPECT_EQ(window->text(), "");
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(InjectorTest, PostedKeysAreAnnouncedForTheTap) {
  SystemInjector injector(posted);
  EXPECT_EQ(inject(injector, "ab", true), InjectOutcome::done);
  // Two clicks, each a press and a release.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(posted->claim());
  // A fifth claim must fail, which shows that no more keys were announced than the four events of
  // "ab".
  EXPECT_FALSE(posted->claim());
}

// Held keys, pressed through XTest on a connection of the test's own.
class HeldKeys {
 public:
  // Needs a display that opens; the tests here skip before creating one if there is none.
  HeldKeys() : display_(XOpenDisplay(nullptr)) {}
  ~HeldKeys() {
    // Keys pressed through XTest stay down on the server until released, so without this they
    // would affect later tests.
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // The zero clears both locks named by the mask, whether or not this object set them.
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, 0);
    XSync(display_, False);
    XCloseDisplay(display_);
  }
  void press(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // Waits until the server has processed the press, so that another connection querying the
    // state afterwards sees it.
    XSync(display_, False);
    held_.push_back(code);
  }
  void lock(unsigned int mask) {
    // The first mask selects the modifiers to change, the second gives their new state, so passing
    // it twice switches them on.
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, mask);
    XSync(display_, False);
  }

 private:
  Display* display_;
  std::vector<KeyCode> held_;
};

TEST(ModifiersHeld, OnlyShiftControlAltAndSuperCount) {
  auto poster = KeyPoster::open(std::make_shared<tv::x11::PostedKeys>());
  if (!poster) GTEST_SKIP() << "no X display";
  struct Case {
    const char* name;
    std::function<void(HeldKeys&)> set_up;
    bool held;
  };
  const Case cases[] = {
      {"nothing", [](HeldKeys&) {}, false},
      {"Caps Lock on", [](HeldKeys& keys) { keys.lock(LockMask); }, false},
      {"Num Lock on", [](HeldKeys& keys) { keys.lock(Mod2Mask); }, false},
      {"Shift", [](HeldKeys& keys) { keys.press(XK_Shift_L); }, true},
      {"right Control", [](HeldKeys& keys) { keys.press(XK_Control_R); }, true},
      {"Alt", [](HeldKeys& keys) { keys.press(XK_Alt_L); }, true},
      {"Super", [](HeldKeys& keys) { keys.press(XK_Super_L); }, true},
  };
  for (const Case& c : cases) {
    // Lives for one iteration, so its destructor releases keys and locks before the next case
    // starts from a clean state.
    HeldKeys keys;
    c.set_up(keys);
    EXPECT_EQ(poster->modifiers_held(), c.held) << c.name;
  }
}

// The key stays down for the whole test, so the wait can end through the limit alone, and the
// paste must still arrive.
TEST_F(InjectorTest, HeldModifiersDelayThePasteOnlyUpToTheLimit) {
  HeldKeys keys;
  keys.press(XK_Control_R);
  InjectTimings timings;
  timings.modifiers_limit = 300ms;
  SystemInjector injector(posted, timings);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(inject(injector, "still pasted", false), InjectOutcome::done);
  // A lower bound: finishing sooner would mean that the held Control key had not delayed the
  // paste.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(window->text(), "still pasted");
}

}  // namespace
