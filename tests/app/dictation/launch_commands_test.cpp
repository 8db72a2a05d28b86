#include "app/dictation/launch_commands.hpp"

#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

using keyboard::KeyMsg;
using keyboard::KeyMsgKind;

const KeyMsg press{KeyMsgKind::pressed, keyboard::basic_binding_id};
const KeyMsg release{KeyMsgKind::released, keyboard::basic_binding_id};

TEST(LaunchCommandIn, FindsTheCommandAfterTheProgramPath) {
  EXPECT_EQ(launch_command_in({"taviren-voice", "--toggle"}), LaunchCommand::toggle);
  EXPECT_EQ(launch_command_in({"taviren-voice", "--autostart", "--hold-start"}), LaunchCommand::hold_start);
  EXPECT_EQ(launch_command_in({"taviren-voice", "--hold-stop"}), LaunchCommand::hold_stop);
  EXPECT_FALSE(launch_command_in({"--toggle"})) << "the program's own path is no command";
  EXPECT_FALSE(launch_command_in({"taviren-voice", "tavirenvoice://auth?code=x"}));
}

TEST(LaunchStep, ActsAsTheBasicShortcutWould) {
  struct Case {
    const char* what;
    LaunchCommand command;
    bool toggle_activation, held, dictating;
    std::vector<KeyMsg> messages;
    bool held_after;
  };
  const Case cases[] = {
      {"toggle where a press toggles: a whole press",
       LaunchCommand::toggle,
       true,
       false,
       false,
       {press, release},
       false},
      {"toggle while it dictates, press toggles", LaunchCommand::toggle, true, false, true, {press, release}, false},
      {"toggle where held to talk: starts held", LaunchCommand::toggle, false, false, false, {press}, true},
      {"toggle where held to talk: the next one lets go", LaunchCommand::toggle, false, true, true, {release}, false},
      {"held, but the dictation ended by itself: presses again",
       LaunchCommand::toggle,
       false,
       true,
       false,
       {press},
       true},
      {"hold-start presses", LaunchCommand::hold_start, false, false, false, {press}, true},
      {"a repeated hold-start presses nothing more", LaunchCommand::hold_start, true, true, true, {}, true},
      {"hold-stop releases", LaunchCommand::hold_stop, false, true, true, {release}, false},
      {"hold-stop without a start does nothing", LaunchCommand::hold_stop, false, false, false, {}, false},
  };
  for (const Case& c : cases) {
    LaunchStep step = launch_step(c.command, c.toggle_activation, c.held, c.dictating);
    EXPECT_EQ(step.messages, c.messages) << c.what;
    EXPECT_EQ(step.held, c.held_after) << c.what;
  }
}

}  // namespace
}  // namespace tv::app::dictation
