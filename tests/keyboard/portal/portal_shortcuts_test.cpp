/*
 * Checks the plain conversions between the program's shortcuts and the portal's, with no bus or
 * desktop involved. An accelerator becomes a trigger string, the portal's listing becomes
 * registration flags, and a portal press or release becomes key events fed to a real
 * KeyboardState.
 */
#include "keyboard/portal/portal_shortcuts.hpp"

#include <gtest/gtest.h>

namespace tv::keyboard::portal {
namespace {

TEST(PreferredTrigger, WritesModifiersThenTheKeysymName) {
  struct Case {
    const char* accelerator;
    const char* trigger;
  };
  // Modifiers come out in a fixed order, not the order given: Super+Shift+Digit7 becomes
  // SHIFT+LOGO+7. Modifiers alone give an empty trigger.
  for (const Case& c :
       {Case{"Ctrl+Alt+Space", "CTRL+ALT+space"}, Case{"Ctrl+Alt+KeyA", "CTRL+ALT+a"},
        Case{"Super+Shift+Digit7", "SHIFT+LOGO+7"}, Case{"F9", "F9"}, Case{"Alt+Quote", "ALT+apostrophe"},
        Case{"Ctrl+PageDown", "CTRL+Page_Down"}, Case{"Ctrl+ArrowDown", "CTRL+Down"},
        Case{"Ctrl+Numpad5", "CTRL+KP_5"}, Case{"Ctrl+Alt+Enter", "CTRL+ALT+Return"}, Case{"Ctrl+Alt", ""}}) {
    auto accelerator = parse_accelerator(c.accelerator);
    ASSERT_TRUE(accelerator) << c.accelerator;
    EXPECT_EQ(preferred_trigger(*accelerator), c.trigger) << c.accelerator;
  }
}

TEST(Registration, OnlyAListedShortcutWithATriggerCounts) {
  // The third field decides: basic has a trigger and ai an empty one, so the flags are {true,
  // false}. An id such as other sets neither flag.
  EXPECT_EQ(registration_of({{"basic", "", "Ctrl+Alt+Space"}, {"ai", "", ""}}), (Registration{true, false}));
  EXPECT_EQ(registration_of({{"ai", "", "Ctrl+Alt+A"}, {"other", "", "Ctrl+B"}}), (Registration{false, true}));
  const auto wanted = wanted_shortcuts(*parse_accelerator("Ctrl+Alt+Space"), *parse_accelerator("Ctrl+Alt+KeyA"));
  // Only the ids matter here: another order and empty triggers pass, a missing ai does not.
  EXPECT_TRUE(lists_all({{"ai", "", ""}, {"basic", "", ""}}, wanted));
  EXPECT_FALSE(lists_all({{"basic", "", "x"}}, wanted));
}

// The portal's press and release drive the matcher exactly as the chord's
// keys would: a hold presses once and releases once, repeats of the press
// change nothing.
TEST(ChordEvents, HoldTheBindingInTheMatcher) {
  std::vector<KeyMsg> messages;
  KeyboardState state([&](KeyMsg m) { messages.push_back(m); }, {});
  state.set_bindings({make_binding(*parse_accelerator("Ctrl+Alt+Space"), basic_binding_id),
                      make_binding(*parse_accelerator("Ctrl+Alt+KeyA"), ai_binding_id)});
  const Binding ai = state.bindings()[1];
  for (const KeyEvent& event : chord_events(ai, true)) state.on_tap_event(event);
  EXPECT_EQ(messages, (std::vector<KeyMsg>{{KeyMsgKind::pressed, ai_binding_id}}));
  for (const KeyEvent& event : chord_events(ai, false)) state.on_tap_event(event);
  EXPECT_EQ(messages.back(), (KeyMsg{KeyMsgKind::released, ai_binding_id}));
  EXPECT_EQ(messages.size(), 2u);
  // No real key was pressed, so the release events must lift Ctrl and Alt as well as the key.
  EXPECT_FALSE(state.snapshot().active);
  EXPECT_EQ(state.snapshot().mods, 0);
  EXPECT_TRUE(chord_events(make_binding(*parse_accelerator("Ctrl+Alt"), basic_binding_id), true).empty());
}

TEST(BindingIds, OnlyOurShortcutIdsMap) {
  EXPECT_EQ(binding_id_of("basic"), basic_binding_id);
  EXPECT_EQ(binding_id_of("ai"), ai_binding_id);
  EXPECT_FALSE(binding_id_of("escape"));
}

}  // namespace
}  // namespace tv::keyboard::portal
