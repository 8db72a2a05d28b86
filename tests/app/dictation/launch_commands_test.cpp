/*
 * Checks the way from a command line to shortcut key messages. launch_command_in picks a command
 * out of the arguments, and launch_step turns it into presses and releases, given the activation
 * mode, whether the shortcut counts as held and whether a dictation runs. launch_step returns the
 * new held state with the messages, and the caller has to pass it back in at the next launch.
 */
#include "app/dictation/launch_commands.hpp"

#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

using keyboard::ai_binding_id;
using keyboard::basic_binding_id;
using keyboard::KeyMsg;
using keyboard::KeyMsgKind;

const KeyMsg press{KeyMsgKind::pressed, basic_binding_id};
const KeyMsg release{KeyMsgKind::released, basic_binding_id};
const LaunchCommand toggle{LaunchAction::toggle, basic_binding_id};
const LaunchCommand hold_start{LaunchAction::hold_start, basic_binding_id};
const LaunchCommand hold_stop{LaunchAction::hold_stop, basic_binding_id};

TEST(LaunchCommandIn, FindsTheCommandAfterTheProgramPath) {
  EXPECT_EQ(launch_command_in({"taviren-voice", "--toggle"}), toggle);
  // The flag is found behind another argument, so its position after the program path does not
  // matter.
  EXPECT_EQ(launch_command_in({"taviren-voice", "--autostart", "--hold-start"}), hold_start);
  EXPECT_EQ(launch_command_in({"taviren-voice", "--hold-stop"}), hold_stop);
  EXPECT_FALSE(launch_command_in({"--toggle"})) << "the program's own path is no command";
  // A link handed over as an argument is not mistaken for a command.
  EXPECT_FALSE(launch_command_in({"taviren-voice", "tavirenvoice://auth?code=x"}));
}

// The AI flags give the same three actions as the basic ones; only the binding id differs.
TEST(LaunchCommandIn, TheAiFormsPressTheAiShortcut) {
  EXPECT_EQ(launch_command_in({"taviren-voice", "--ai-toggle"}),
            (LaunchCommand{LaunchAction::toggle, ai_binding_id}));
  EXPECT_EQ(launch_command_in({"taviren-voice", "--ai-hold-start"}),
            (LaunchCommand{LaunchAction::hold_start, ai_binding_id}));
  EXPECT_EQ(launch_command_in({"taviren-voice", "--ai-hold-stop"}),
            (LaunchCommand{LaunchAction::hold_stop, ai_binding_id}));
}

TEST(LaunchStep, ActsAsTheBasicShortcutWould) {
  struct Case {
    const char* what;
    LaunchCommand command;
    bool toggle_activation, held, dictating;
    std::vector<KeyMsg> messages;
    bool held_after;
  };
  // The three flags in a row are toggle_activation, held and dictating. Where the shortcut is held
  // to talk, a toggle alternates: with all three false it presses and returns held true; fed back
  // with dictating true, it releases and returns held false. With held true but no dictation
  // running, the held state is stale, so the toggle presses again rather than sending a release
  // that would start nothing.
  const Case cases[] = {
      {"toggle where a press toggles: a whole press", toggle, true, false, false, {press, release}, false},
      {"toggle while it dictates, press toggles", toggle, true, false, true, {press, release}, false},
      {"toggle where held to talk: starts held", toggle, false, false, false, {press}, true},
      {"toggle where held to talk: the next one lets go", toggle, false, true, true, {release}, false},
      {"held, but the dictation ended by itself: presses again", toggle, false, true, false, {press}, true},
      {"hold-start presses", hold_start, false, false, false, {press}, true},
      {"a repeated hold-start presses nothing more", hold_start, true, true, true, {}, true},
      {"hold-stop releases", hold_stop, false, true, true, {release}, false},
      {"hold-stop without a start does nothing", hold_stop, false, false, false, {}, false},
  };
  for (const Case& c : cases) {
    LaunchStep step = launch_step(c.command, c.toggle_activation, c.held, c.dictating);
    EXPECT_EQ(step.messages, c.messages) << c.what;
    EXPECT_EQ(step.held, c.held_after) << c.what;
  }
}

// The messages must carry the command's own binding id. Only the first call has toggle activation,
// so only there does one toggle give both a press and a release.
TEST(LaunchStep, AnAiCommandPressesAndReleasesTheAiShortcut) {
  const KeyMsg ai_press{KeyMsgKind::pressed, ai_binding_id};
  const KeyMsg ai_release{KeyMsgKind::released, ai_binding_id};
  EXPECT_EQ(launch_step({LaunchAction::toggle, ai_binding_id}, true, false, false).messages,
            (std::vector{ai_press, ai_release}));
  EXPECT_EQ(launch_step({LaunchAction::hold_start, ai_binding_id}, false, false, false).messages,
            std::vector{ai_press});
  EXPECT_EQ(launch_step({LaunchAction::hold_stop, ai_binding_id}, false, true, true).messages,
            std::vector{ai_release});
}

}  // namespace
}  // namespace tv::app::dictation
