// The injector against a real X server and a real GTK text entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "injector/x11/clipboard.hpp"
#include "injector/x11/system_injector.hpp"
#include "support/browser_pastes.hpp"
#include "support/clipboard_watcher.hpp"
#include "support/text_window.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <future>
#include <thread>
#include <set>
#include <vector>

using namespace std::chrono_literals;
using tv::injector::InjectOutcome;
using tv::injector::SystemInjector;
using tv::injector::x11::Clipboard;
using tv::injector::x11::InjectTimings;
using tv::injector::x11::KeyPoster;
using tv::injector::x11::make_system_injector;
using tv::test::BrowserPage;
using tv::test::BrowserWindows;
using tv::testing::TextWindow;

namespace {

class InjectorTest : public testing::Test {
 protected:
  void SetUp() override {
    other_app = Clipboard::open();
    if (!other_app) GTEST_SKIP() << "no X display";
    window = std::make_unique<TextWindow>();
  }

  // Runs the injection on its own thread while this one serves the window.
  InjectOutcome inject(SystemInjector& injector, const std::string& text, bool type,
                       std::chrono::milliseconds busy_before_pumping = 0ms) {
    auto outcome = std::async(std::launch::async, [&] { return injector.inject(text, type); });
    std::this_thread::sleep_for(busy_before_pumping);
    window->pump_until([&] { return outcome.wait_for(0s) == std::future_status::ready; }, 10s);
    window->pump_until([&] { return window->text() == text; }, 1s);
    return outcome.get();
  }

  std::shared_ptr<tv::x11::PostedKeys> posted = std::make_shared<tv::x11::PostedKeys>();
  std::unique_ptr<Clipboard> other_app;
  std::unique_ptr<TextWindow> window;
};

TEST_F(InjectorTest, PastesAndGivesTheUserTheirClipboardBack) {
  ASSERT_TRUE(other_app->write_text("abc"));
  auto injector = make_system_injector(posted);
  EXPECT_EQ(inject(*injector, "Сайн байна уу", false), InjectOutcome::done);
  EXPECT_EQ(window->text(), "Сайн байна уу");
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(InjectorTest, ASlowTargetStillPastesTheDictatedText) {
  ASSERT_TRUE(other_app->write_text("abc"));
  auto injector = make_system_injector(posted);
  // The application handles the key 400 ms late, long after the earliest restore.
  EXPECT_EQ(inject(*injector, "Өглөөний мэнд", false, 400ms), InjectOutcome::done);
  EXPECT_EQ(window->text(), "Өглөөний мэнд");
  EXPECT_EQ(other_app->read_text(), "abc");
}

// A clipboard history tool fetches each new text the moment it is set, while
// the busy target has yet to handle the keys: its fetch must not pass for the
// target's, or the target pastes the user's old clipboard.
TEST_F(InjectorTest, AClipboardWatchersFetchIsNotTakenForABusyTargets) {
  tv::test::ClipboardWatcher watcher;
  auto injector = make_system_injector(posted);
  for (const std::string text : {"Өглөөний мэнд", "Сайн байна уу"}) {
    ASSERT_TRUE(other_app->write_text("abc"));
    EXPECT_EQ(inject(*injector, text, false, 400ms), InjectOutcome::done);
    EXPECT_EQ(window->text(), text);
    EXPECT_EQ(other_app->read_text(), "abc");
    window->clear();
  }
  EXPECT_THAT(watcher.fetched(), testing::Contains("Сайн байна уу"));
}

TEST_F(InjectorTest, WithNothingSavedTheDictatedTextStaysOnTheClipboard) {
  auto injector = make_system_injector(posted);
  EXPECT_EQ(inject(*injector, "hello", false), InjectOutcome::done);
  EXPECT_EQ(other_app->read_text(), "hello");
}

TEST_F(InjectorTest, TypesTextIncludingCharactersOutsideTheLayout) {
  auto injector = make_system_injector(posted);
  for (std::string text :
       {std::string("Hello, World!"), std::string("Сайн уу? Өө Үү ß €"), std::string("ö ñ ✓ Монгол"),
        std::string("Өнөөдөр бид шинэ төслийн талаар ярилцаж дараагийн долоо хоногт")}) {
    EXPECT_EQ(inject(*injector, text, true), InjectOutcome::done);
    EXPECT_EQ(window->text(), text);
    window->clear();
  }
}

// Key codes without any keysym, as another client of the display sees them.
std::vector<int> free_codes() {
  Display* d = XOpenDisplay(nullptr);
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(d, KeyCode(min_code), max_code - min_code + 1, &per_code);
  std::vector<int> free;
  for (int i = 0; i <= max_code - min_code; ++i) {
    const KeySym* syms = map + std::ptrdiff_t(i) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym sym) { return sym == NoSymbol; }))
      free.push_back(min_code + i);
  }
  XFree(map);
  XCloseDisplay(d);
  return free;
}

std::size_t free_key_codes() { return free_codes().size(); }

// Distinct characters of `text` that no key of the layout carries.
std::size_t missing_from_layout(const std::string& text) {
  Display* d = XOpenDisplay(nullptr);
  glong length = 0;
  gunichar* chars = g_utf8_to_ucs4_fast(text.c_str(), -1, &length);
  std::set<gunichar> missing;
  for (glong i = 0; i < length; ++i) {
    if (chars[i] >= 0x100 && XKeysymToKeycode(d, 0x01000000 + chars[i]) == 0) missing.insert(chars[i]);
  }
  g_free(chars);
  XCloseDisplay(d);
  return missing.size();
}

bool free_key_codes_become(std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (free_key_codes() != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

const std::string twenty_words =
    "Өнөөдөр бид шинэ төслийн талаар ярилцаж дараагийн долоо хоногт хийх ажлуудаа "
    "төлөвлөн хуваарилж бүх хүн өөрийн үүргээ сайн ойлгосон байна";

TEST_F(InjectorTest, TypesMoreMissingCharactersThanBorrowedCodesCarryAndGivesTheCodesBack) {
  const std::string text = twenty_words +
                           ". Аа Бб Вв Гг Дд Ее Ёё Жж Зз Ии Йй Кк Лл Мм Нн Оо Өө Пп Рр Сс Тт Уу Үү Фф Хх "
                           "Цц Чч Шш Щщ Ъъ Ыы Ьь Ээ Юю Яя";
  const std::size_t free_before = free_key_codes();
  ASSERT_GT(free_before, 0u);
  // A borrowed code carries two characters at once.
  ASSERT_GT(missing_from_layout(text), 2 * free_before);
  InjectTimings timings;
  // Room for a loaded test machine to read a batch before its slots change.
  timings.typing.remap_settle = 300ms;
  timings.typing.give_back_after = 100ms;
  // One injector after another, as two runs of the program on one display:
  // each must find the key codes the one before borrowed free again.
  for (int run = 0; run < 2; ++run) {
    auto injector = make_system_injector(posted, timings);
    EXPECT_EQ(inject(*injector, text, true), InjectOutcome::done) << "run " << run;
    EXPECT_EQ(window->text(), text) << "run " << run;
    EXPECT_TRUE(free_key_codes_become(free_before)) << "run " << run;
    window->clear();
  }
}

TEST_F(InjectorTest, ABusyTargetStillReadsTypedCharactersOutsideTheLayout) {
  const std::size_t free = free_key_codes();
  ASSERT_GT(missing_from_layout(twenty_words), free);
  ASSERT_LE(missing_from_layout(twenty_words), 2 * free);
  auto injector = make_system_injector(posted);
  // The application reads the keys 300 ms late, long after they were posted.
  EXPECT_EQ(inject(*injector, twenty_words, true, 300ms), InjectOutcome::done);
  EXPECT_EQ(window->text(), twenty_words);
}

// Each keymap change makes every client read the keymap again before it reads
// the next key, the target among them: ten missing characters mapped one by
// one kept the text from the entry for ten of those.
TEST_F(InjectorTest, MissingCharactersGoOutInOneKeymapChangePerRunOfAdjacentFreeCodes) {
  std::vector<int> free = free_codes();
  std::size_t longest = 0;
  for (std::size_t at = 0, run = 0; at < free.size(); ++at) {
    run = at > 0 && free[at - 1] + 1 == free[at] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  ASSERT_GT(longest, 1u) << "no two adjacent free key codes to show it";
  // As many missing characters as the longest run has codes.
  const std::string letters = "бгджзйклмнпрстфхцчшщ";
  glong length = 0;
  gunichar* all = g_utf8_to_ucs4_fast(letters.c_str(), -1, &length);
  ASSERT_GE(static_cast<std::size_t>(length), longest);
  gchar* picked = g_ucs4_to_utf8(all, static_cast<glong>(longest), nullptr, nullptr, nullptr);
  const std::string text = picked;
  g_free(picked);
  g_free(all);
  ASSERT_EQ(missing_from_layout(text), longest);

  // Another client of the display. Xlib hands it the core notice of a keymap
  // change (one per change) only once it also asks for XKB's notices (one per
  // keyboard device, so not countable as changes).
  Display* watcher = XOpenDisplay(nullptr);
  int xkb_event = 0;
  ASSERT_TRUE(XkbQueryExtension(watcher, nullptr, &xkb_event, nullptr, nullptr, nullptr));
  XkbSelectEvents(watcher, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  XSync(watcher, True);
  InjectTimings timings;
  timings.typing.give_back_after = 5s;  // not within the count
  auto injector = make_system_injector(posted, timings);
  EXPECT_EQ(inject(*injector, text, true), InjectOutcome::done);
  EXPECT_EQ(window->text(), text);
  // The text is in, so the server sent every change made before its keys.
  XSync(watcher, False);
  int keymap_changes = 0;
  while (XPending(watcher) > 0) {
    XEvent event;
    XNextEvent(watcher, &event);
    keymap_changes += event.type == MappingNotify && event.xmapping.request == MappingKeyboard;
  }
  XCloseDisplay(watcher);
  EXPECT_EQ(keymap_changes, 1);
}

TEST_F(InjectorTest, TypingAnEmptyTextLeavesEverythingAlone) {
  ASSERT_TRUE(other_app->write_text("abc"));
  auto injector = make_system_injector(posted);
  EXPECT_EQ(inject(*injector, "", true), InjectOutcome::done);
  EXPECT_EQ(window->text(), "");
  EXPECT_EQ(other_app->read_text(), "abc");
}

TEST_F(InjectorTest, PostedKeysAreAnnouncedForTheTap) {
  auto injector = make_system_injector(posted);
  EXPECT_EQ(inject(*injector, "ab", true), InjectOutcome::done);
  // Two clicks, each a press and a release.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(posted->claim());
  EXPECT_FALSE(posted->claim());
}

// Held keys, pressed through XTest on a connection of the test's own.
class HeldKeys {
 public:
  HeldKeys() : display_(XOpenDisplay(nullptr)) {}
  ~HeldKeys() {
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, 0);
    XSync(display_, False);
    XCloseDisplay(display_);
  }
  void press(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XSync(display_, False);
    held_.push_back(code);
  }
  void lock(unsigned int mask) {
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, mask);
    XSync(display_, False);
  }
  // As the user does it: a press and a release of the key.
  void click(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }
  bool locked(unsigned int mask) {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & mask) == mask;
  }

 private:
  Display* display_;
  std::vector<KeyCode> held_;
};

// A browser fetches the clipboard as the keys reach it, and its page again
// when it handles them: a page busy then pasted the user's old text.
TEST_F(InjectorTest, ABusyBrowserPagePastesTheDictatedText) {
  if (!BrowserPage::installed()) GTEST_SKIP() << "Chromium is not installed";
  BrowserPage page({}, BrowserWindows::x11, 400ms);
  ASSERT_TRUE(page.wait_ready()) << page.log();
  HeldKeys keys;
  ASSERT_TRUE(page.wait_taking_keys([&] { keys.click(XK_Shift_L); })) << page.log();
  tv::test::expect_two_pastes_land(page, *make_system_injector(posted), *other_app);
}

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
    HeldKeys keys;
    c.set_up(keys);
    EXPECT_EQ(poster->modifiers_held(), c.held) << c.name;
  }
}

// Caps Lock turns the case of letters typed by their key and, on a borrowed
// code carrying a lower-case and an upper-case letter, picks the other one.
TEST_F(InjectorTest, CapsLockOnChangesNoTypedCharacterAndStaysOn) {
  HeldKeys keys;
  keys.click(XK_Caps_Lock);
  ASSERT_TRUE(keys.locked(LockMask));
  InjectTimings timings;
  timings.typing.remap_settle = 300ms;
  auto injector = make_system_injector(posted, timings);
  struct Case {
    const char* name;
    std::string text;
    bool type;
    std::chrono::milliseconds busy;
  };
  const Case cases[] = {
      {"keymap and borrowed codes", "Hello WORLD, Сайн Байна УУ? Өө Үү Ёё aBc ß €", true, 0ms},
      // The events carry the lock state they were posted in.
      {"busy target", "Сайн БАЙНА уу, Hello", true, 300ms},
      {"more missing characters than the borrowed codes carry",
       twenty_words + ". Аа Бб Вв Гг Дд Ее Жж Зз Ии Йй Кк Лл Мм Нн Оо Пп Рр Сс Тт Фф Хх Цц Чч Шш Ыы Ээ Юю Яя QqZz",
       true, 0ms},
      {"paste", "Hello Сайн байна уу", false, 0ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inject(*injector, c.text, c.type, c.busy), InjectOutcome::done) << c.name;
    EXPECT_EQ(window->text(), c.text) << c.name;
    EXPECT_TRUE(keys.locked(LockMask)) << c.name;
    window->clear();
  }
}

// Every free key code given a keysym, as another client might: nothing is left
// to borrow. Free again afterwards.
class NoFreeKeyCodes {
 public:
  NoFreeKeyCodes() : display_(XOpenDisplay(nullptr)) {
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(min_code), max_code - min_code + 1, &per_code);
    for (int i = 0; i <= max_code - min_code; ++i) {
      const KeySym* syms = map + std::ptrdiff_t(i) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym sym) { return sym == NoSymbol; })) {
        taken_.push_back(KeyCode(min_code + i));
      }
    }
    XFree(map);
    set_all(XK_VoidSymbol);
  }
  ~NoFreeKeyCodes() {
    set_all(NoSymbol);
    XCloseDisplay(display_);
  }

 private:
  void set_all(KeySym sym) {
    for (KeyCode code : taken_) XChangeKeyboardMapping(display_, code, 1, &sym, 1);
    XSync(display_, False);
  }
  Display* display_;
  std::vector<KeyCode> taken_;
};

TEST_F(InjectorTest, CapsLockIsOnAgainWhenTypingFails) {
  HeldKeys keys;
  keys.click(XK_Caps_Lock);
  ASSERT_TRUE(keys.locked(LockMask));
  NoFreeKeyCodes taken;
  auto injector = make_system_injector(posted);
  EXPECT_EQ(injector->inject("Сайн уу", true), InjectOutcome::blocked);
  EXPECT_EQ(other_app->read_text(), "Сайн уу");
  EXPECT_TRUE(keys.locked(LockMask));
}

TEST_F(InjectorTest, HeldModifiersDelayThePasteOnlyUpToTheLimit) {
  HeldKeys keys;
  keys.press(XK_Control_R);
  InjectTimings timings;
  timings.modifiers_limit = 300ms;
  auto injector = make_system_injector(posted, timings);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(inject(*injector, "still pasted", false), InjectOutcome::done);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(window->text(), "still pasted");
}

}  // namespace
