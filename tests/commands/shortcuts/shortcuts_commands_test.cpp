/*
 * Covers the shortcut commands from parsing a chord to announcing it, and the choice of chords at
 * startup. Binding is tested in three layers: bind_shortcut on the live state alone, shortcut_set
 * with a save port in memory, and shortcut_set over the SQLite store. A change has to be bound,
 * saved and then announced, and a refusal or failed save must leave the earlier binding in force
 * with nothing sent. The remaining tests vary the source that presses the shortcuts, since that
 * decides which chords are allowed, what counts as registered and whether Escape cancels.
 */
#include "commands/shortcuts/shortcuts_commands.hpp"

#include "commands/settings/settings_commands.hpp"
#include "keyboard/status_json.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "support/store_fixture.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace tv::commands::shortcuts {
namespace {

using keyboard::ShortcutAction;

std::string json_text(const Json& value) { return value.dump(); }

class ShortcutCommands : public ::testing::Test {
 protected:
  // keyboard_ is declared before shortcuts_ and so exists when shortcuts_ is built from it. Tests
  // change the keyboard state directly and see the effect through shortcuts_. The parse results
  // are dereferenced unchecked, so the literals have to be valid chords.
  ShortcutCommands()
      : keyboard_(std::make_shared<keyboard::KeyboardState>(nullptr, nullptr)),
        shortcuts_(keyboard_, *keyboard::parse_accelerator("Ctrl+Alt"),
                   *keyboard::parse_accelerator("Ctrl+Alt+KeyA")) {}

  std::shared_ptr<keyboard::KeyboardState> keyboard_;
  keyboard::Shortcuts shortcuts_;
  events::RecordingEmitter emitter_;
};

TEST_F(ShortcutCommands, StatusShowsBothAcceleratorsAndWhetherTheTapRuns) {
  EXPECT_EQ(
      shortcuts_get(shortcuts_).dump(),
      R"({"basic":{"accelerator":"Ctrl+Alt","registered":false},"ai":{"accelerator":"Ctrl+Alt+KeyA","registered":false},"source":"x11","escapeCancels":false})");
  // One tap serves both shortcuts on X11, so both registered flags change together, and
  // escapeCancels with them.
  keyboard_->set_tap_active(true);
  EXPECT_EQ(
      shortcuts_get(shortcuts_).dump(),
      R"({"basic":{"accelerator":"Ctrl+Alt","registered":true},"ai":{"accelerator":"Ctrl+Alt+KeyA","registered":true},"source":"x11","escapeCancels":true})");
}

TEST_F(ShortcutCommands, BindTable) {
  struct Case {
    ShortcutAction action;
    std::string_view text;
    std::string_view expect;  // the new accelerator, or the rejection
    bool ok;
  };
  // The cases share one shortcuts_, so a successful bind stays for those after it. Comparison is
  // made on the canonical form: " alt + CTRL " becomes Ctrl+Alt, which basic already has. In the
  // same way cmd reads as Super and option as Alt, and the modifiers are put in a fixed order,
  // giving Alt+Super+KeyV.
  const Case cases[] = {
      {ShortcutAction::basic, "ctrl+alt+keya", "duplicate", false},
      {ShortcutAction::ai, " alt + CTRL ", "duplicate", false},
      {ShortcutAction::basic, "Ctrl+Alt", "Ctrl+Alt", true},  // its own value: only the other is compared
      {ShortcutAction::ai, "cmd + option + keyv", "Alt+Super+KeyV", true},
      {ShortcutAction::basic, "Ctrl", "needs-two", false},
      {ShortcutAction::basic, "KeyQ", "needs-modifier", false},
      {ShortcutAction::basic, "Ctrl+Esc", "reserved", false},
      {ShortcutAction::basic, "Ctrl+Nope", "invalid", false},
  };
  for (const auto& c : cases) {
    // Pausing before each case makes both outcomes visible: a successful bind has to clear the
    // flag, a refused one has to leave it.
    keyboard_->set_paused(true);
    auto got = bind_shortcut(shortcuts_, c.action, c.text);
    if (c.ok) {
      ASSERT_TRUE(got) << c.text;
      const auto& bound = c.action == ShortcutAction::basic ? got->basic : got->ai;
      EXPECT_EQ(bound.accelerator, c.expect) << c.text;
      EXPECT_FALSE(keyboard_->snapshot().paused) << "binding resumes matching";
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.expect) << c.text;
      EXPECT_TRUE(keyboard_->snapshot().paused) << "a refusal changes nothing";
    }
  }
  // The ai chord bound in the fourth case has survived the four refusals that came after it.
  EXPECT_EQ(keyboard::shortcuts_status_json(shortcuts_.status())["ai"]["accelerator"], "Alt+Super+KeyV");
}

TEST_F(ShortcutCommands, NewBindingIsMatched) {
  std::vector<keyboard::KeyMsg> got;
  // This test needs its own keyboard state, because the fixture's has no callback through which a
  // match could be seen.
  auto keyboard = std::make_shared<keyboard::KeyboardState>([&](keyboard::KeyMsg m) { got.push_back(m); }, nullptr);
  keyboard::Shortcuts shortcuts(keyboard, *keyboard::parse_accelerator("Ctrl+Alt"),
                                *keyboard::parse_accelerator("Ctrl+Alt+KeyA"));
  ASSERT_TRUE(bind_shortcut(shortcuts, ShortcutAction::ai, "Super+KeyV"));
  // Tap events carry X11 keycodes, so the key's name is first looked up in the table and then
  // converted.
  const std::uint32_t v = keyboard::x11_keycode(keyboard::key_table[*keyboard::find_key_by_name("KeyV")]);
  // The modifier arrives as an event of its own. The key press that follows carries no modifier
  // bits, so the match depends on the keyboard state remembering Super from here.
  keyboard->on_tap_event({keyboard::KeyEvent::Type::flags_changed, 0, keyboard::mod_super, false});
  EXPECT_EQ(keyboard->on_tap_event({keyboard::KeyEvent::Type::key_down, v, 0, false}), keyboard::TapVerdict::drop);
  EXPECT_EQ(got, (std::vector{keyboard::KeyMsg{keyboard::KeyMsgKind::pressed, 1}}));
}

TEST_F(ShortcutCommands, PauseAnnouncesOnlyTheResume) {
  auto reply = shortcuts_pause(shortcuts_, emitter_, true);
  EXPECT_EQ(reply, shortcuts_get(shortcuts_));
  EXPECT_TRUE(keyboard_->snapshot().paused);
  // Pausing replies with the status but emits nothing; only the resume below sends an event, whose
  // payload equals the reply.
  EXPECT_TRUE(emitter_.sent().empty());
  reply = shortcuts_pause(shortcuts_, emitter_, false);
  EXPECT_FALSE(keyboard_->snapshot().paused);
  ASSERT_EQ(emitter_.sent().size(), 1u);
  EXPECT_EQ(emitter_.sent()[0].label, "");
  EXPECT_EQ(emitter_.sent()[0].event, "shortcuts://changed");
  EXPECT_EQ(emitter_.sent()[0].payload, reply);
}

// "shortcut_set" through a save port that stores what it was given.
class ShortcutSet : public ShortcutCommands {
 protected:
  std::expected<Json, std::string> set(ShortcutAction action, std::string text) {
    return runtime::block_on(runtime_, shortcut_set(shortcuts_, emitter_, save_, action, std::move(text)));
  }

  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  std::vector<std::pair<std::string, std::string>> saved_;
  std::optional<std::string> save_error_;
  // The lambda is a coroutine, so its captured this lives in the closure and not in the coroutine
  // frame; the closure has to outlive the task it returns. save_error_ is looked at on each call,
  // so a test can switch failures on midway.
  SaveShortcuts save_ = [this](std::string basic,
                               std::string ai) -> runtime::Task<std::expected<void, std::string>> {
    if (save_error_) co_return std::unexpected(*save_error_);
    saved_.emplace_back(std::move(basic), std::move(ai));
    co_return std::expected<void, std::string>{};
  };
};

TEST_F(ShortcutSet, SavesBothCanonicalTextsThenAnnounces) {
  auto reply = set(ShortcutAction::ai, "cmd + option + keyv");
  ASSERT_TRUE(reply);
  EXPECT_EQ(
      json_text(*reply),
      R"({"basic":{"accelerator":"Ctrl+Alt","registered":false},"ai":{"accelerator":"Alt+Super+KeyV","registered":false},"source":"x11","escapeCancels":false})");
  ASSERT_EQ(saved_.size(), 1u);
  // Both chords are saved although only ai was set, and in canonical form, not as typed.
  EXPECT_EQ(saved_[0], (std::pair<std::string, std::string>{"Ctrl+Alt", "Alt+Super+KeyV"}));
  ASSERT_EQ(emitter_.sent().size(), 1u);
  EXPECT_EQ(emitter_.sent()[0].event, "shortcuts://changed");
  EXPECT_EQ(emitter_.sent()[0].payload, *reply);
}

TEST_F(ShortcutSet, RefusalsAndFailedSaves) {
  auto refused = set(ShortcutAction::basic, "ctrl+alt+keya");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate");
  // The refusal comes before the save port is reached.
  EXPECT_TRUE(saved_.empty());

  save_error_ = "database task failed";
  // Ctrl+Shift is a valid chord that clashes with nothing, so this failure can only come from the
  // save. The error text is passed on unchanged.
  auto failed = set(ShortcutAction::basic, "Ctrl+Shift");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "database task failed");
  EXPECT_TRUE(emitter_.sent().empty()) << "nothing announced without a save";
  EXPECT_EQ(shortcuts_.status().basic.accelerator, "Ctrl+Alt") << "the old binding is back";
  EXPECT_FALSE(keyboard_->snapshot().paused);
}

// "shortcut_set" over the real store: when voice.db refuses the write, the
// live chord, the record in memory and the stored one still agree.
class ShortcutSetStore : public tv::testing::StoreTest {
 protected:
  void SetUp() override {
    auto local = state::init_state_db(runtime_, dir_, std::make_shared<runtime::ManualClock>(0));
    ASSERT_TRUE(local.has_value());
    local_ = *local;
  }

  std::expected<Json, std::string> set(ShortcutAction action, std::string text) {
    // The same command as in the fixture above, but with a port that writes through to the
    // settings row and the record in memory.
    SaveShortcuts save = [this](std::string basic, std::string ai) {
      return save_shortcut_texts(*local_, std::move(basic), std::move(ai));
    };
    return run(shortcut_set(shortcuts_, emitter_, std::move(save), action, std::move(text)));
  }

  std::string stored() { return query_text(local_->db, "SELECT value FROM settings WHERE key = 'app'"); }

  std::shared_ptr<state::Local> local_;
  std::shared_ptr<keyboard::KeyboardState> keyboard_ = std::make_shared<keyboard::KeyboardState>(nullptr, nullptr);
  keyboard::Shortcuts shortcuts_{keyboard_, *keyboard::parse_accelerator("Ctrl+Alt"),
                                 *keyboard::parse_accelerator("Ctrl+Alt+KeyA")};
  events::RecordingEmitter emitter_;
};

TEST_F(ShortcutSetStore, AFailedSaveLeavesTheBindingTheRecordAndTheStoreAsTheyWere) {
  // A first successful change gives the row a known value and brings store, record and live chord
  // into agreement before the failure is provoked.
  ASSERT_TRUE(set(ShortcutAction::basic, "Ctrl+Shift"));
  const std::string before = stored();
  EXPECT_EQ(before, settings::settings_json(local_->settings.get()));

  // SQLite now refuses writes on this connection but still answers reads, so stored() can show
  // afterwards that the row is the same.
  exec(local_->db, "PRAGMA query_only = ON");
  auto failed = set(ShortcutAction::basic, "Alt+Super");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "attempt to write a readonly database");
  EXPECT_EQ(shortcuts_.status().basic.accelerator, "Ctrl+Shift");
  EXPECT_EQ(local_->settings.get().basic_shortcut, "Ctrl+Shift");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(emitter_.sent().size(), 1u) << "only the first change was announced";
}

// Where the desktop binds the shortcuts (the portal, or the user's own
// binding of the launch commands), each shortcut needs a key, and a
// shortcut the desktop did not take shows as not registered.
TEST(KeyedShortcuts, ModifiersAloneAreRefusedAndEachRegistrationIsItsOwn) {
  auto keyboard = std::make_shared<keyboard::KeyboardState>(nullptr, nullptr);
  // Ctrl+Alt has no key and is replaced by the keyed default Ctrl+Alt+Space; the ai chord already
  // has a key and stays.
  auto [basic, ai] = keyboard::startup_accelerators("Ctrl+Alt", "Ctrl+Alt+KeyA", keyboard::ShortcutSource::portal);
  keyboard::Shortcuts shortcuts(keyboard, basic, ai, keyboard::ShortcutSource::portal);
  EXPECT_EQ(bind_shortcut(shortcuts, ShortcutAction::ai, "Ctrl+Shift").error(), "needs-key");
  // Even with the tap marked active, the registered flags follow what the desktop reported for
  // each shortcut, and escapeCancels stays false.
  keyboard->set_tap_active(true);
  shortcuts.set_desktop_registration(true, false);
  EXPECT_EQ(
      shortcuts_get(shortcuts).dump(),
      R"({"basic":{"accelerator":"Ctrl+Alt+Space","registered":true},"ai":{"accelerator":"Ctrl+Alt+KeyA","registered":false},"source":"portal","escapeCancels":false})");
}

// Escape cancels a dictation only where the running X11 tap grabs it; on a
// desktop that binds the shortcuts it reaches the focused application.
TEST(ShortcutStatus, EscapeCancelsOnlyWhileTheX11TapRuns) {
  struct Case {
    keyboard::ShortcutSource source;
    bool tap_active;
    bool escape_cancels;
  };
  const Case cases[] = {
      {keyboard::ShortcutSource::x11_tap, true, true},           {keyboard::ShortcutSource::x11_tap, false, false},
      {keyboard::ShortcutSource::portal, true, false},           {keyboard::ShortcutSource::portal, false, false},
      {keyboard::ShortcutSource::launch_commands, false, false},
  };
  for (const auto& c : cases) {
    auto keyboard = std::make_shared<keyboard::KeyboardState>(nullptr, nullptr);
    auto [basic, ai] = keyboard::startup_accelerators("Ctrl+Alt+Space", "Ctrl+Alt+KeyA", c.source);
    keyboard::Shortcuts shortcuts(keyboard, basic, ai, c.source);
    keyboard->set_tap_active(c.tap_active);
    EXPECT_EQ(shortcuts_get(shortcuts)["escapeCancels"], c.escape_cancels)
        << keyboard::shortcut_source_name(c.source) << " active=" << c.tap_active;
  }
}

TEST(PageKey, AcceptedWithoutEffect) {
  // Both page calls answer with JSON null.
  EXPECT_TRUE(shortcuts_page_key(PageKey{.vk = 65, .down = true}).is_null());
  EXPECT_TRUE(shortcuts_page_focus(true).is_null());
}

TEST(StartupAccelerators, FallBackWhenRefusedOrEqual) {
  struct Case {
    std::string_view basic, ai, want_basic, want_ai;
  };
  // A refused chord falls back to its own default without touching the other: "Ctrl" alone becomes
  // Ctrl+Alt while Ctrl+Shift+KeyZ is kept. When both are equal in canonical form, as Super+Shift
  // and shift+super are, basic keeps its chord and ai takes its default.
  const Case cases[] = {
      {"Ctrl+Alt", "Ctrl+Alt+KeyA", "Ctrl+Alt", "Ctrl+Alt+KeyA"},
      {"Ctrl", "Ctrl+Shift+KeyZ", "Ctrl+Alt", "Ctrl+Shift+KeyZ"},
      {"Super+Shift", "shift+super", "Shift+Super", "Ctrl+Alt+KeyA"},
      {"Ctrl+Alt", "", "Ctrl+Alt", "Ctrl+Alt+KeyA"},
      {"Ctrl+Alt+KeyA", "Ctrl+Alt+KeyA", "Ctrl+Alt+KeyA", "Ctrl+Alt+KeyA"},
  };
  for (const auto& c : cases) {
    auto [basic, ai] = keyboard::startup_accelerators(c.basic, c.ai);
    EXPECT_EQ(keyboard::format_accelerator(basic), c.want_basic) << c.basic;
    EXPECT_EQ(keyboard::format_accelerator(ai), c.want_ai) << c.ai;
  }
}

// A desktop cannot bind modifiers alone: stored ones give way to the keyed
// defaults for the run.
TEST(StartupAccelerators, KeyedWhereTheDesktopBindsThem) {
  struct Case {
    std::string_view basic, ai, want_basic, want_ai;
  };
  // Each side is replaced on its own: Alt+Super gives way to Ctrl+Alt+KeyA while Ctrl+Shift+KeyD
  // beside it stays. A function key such as F9 is accepted without a modifier.
  const Case cases[] = {
      {"Ctrl+Alt", "Ctrl+Alt+KeyA", "Ctrl+Alt+Space", "Ctrl+Alt+KeyA"},
      {"Ctrl+Shift+KeyD", "Alt+Super", "Ctrl+Shift+KeyD", "Ctrl+Alt+KeyA"},
      {"Ctrl", "", "Ctrl+Alt+Space", "Ctrl+Alt+KeyA"},
      {"F9", "Ctrl+Alt+Space", "F9", "Ctrl+Alt+Space"},
  };
  // Both desktop sources apply the same rule; they differ only in what is logged, which the next
  // test checks.
  for (auto source : {keyboard::ShortcutSource::portal, keyboard::ShortcutSource::launch_commands}) {
    for (const auto& c : cases) {
      auto [basic, ai] = keyboard::startup_accelerators(c.basic, c.ai, source);
      EXPECT_EQ(keyboard::format_accelerator(basic), c.want_basic) << c.basic;
      EXPECT_EQ(keyboard::format_accelerator(ai), c.want_ai) << c.ai;
    }
  }
}

// Where the desktop's bindings of the launch commands press the shortcuts,
// nothing is bound by the program: no word of a refused binding.
TEST(StartupAccelerators, OnlyAPortalIsSaidToRefuseModifiersAlone) {
  auto refusal_logged = [](keyboard::ShortcutSource source) {
    std::ostringstream logged;
    // Log output goes to a local stream for one call, and the sink holds only a reference to that
    // stream. That is why another install follows before the stream goes out of scope.
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    // The returned chords are ignored here. Ctrl+Alt is the chord without a key that a portal run
    // has to mention.
    keyboard::startup_accelerators("Ctrl+Alt", "Ctrl+Alt+KeyA", source);
    log::install(log::Settings{log::Filter(), false});
    return logged.str().find("cannot be bound on this desktop") != std::string::npos;
  };
  EXPECT_TRUE(refusal_logged(keyboard::ShortcutSource::portal));
  EXPECT_FALSE(refusal_logged(keyboard::ShortcutSource::launch_commands));
}

}  // namespace
}  // namespace tv::commands::shortcuts
