/*
 * Turns a launch's arguments into key messages, so a command line acts on the session like a key.
 * The argument lookup finds the command, the step function works out which presses and releases it
 * needs, and the runner sends them in order through the same forwarder the keyboard uses. The held
 * flag of each binding carries over from one command to the next.
 */
#include "app/dictation/launch_commands.hpp"

#include "app/dictation/key_input.hpp"
#include "log/log.hpp"

#include <string_view>

namespace tv::app::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::app::dictation"};

struct CommandName {
  std::string_view arg;
  LaunchCommand command;
};

constexpr CommandName command_names[] = {
    {"--toggle", {LaunchAction::toggle, keyboard::basic_binding_id}},
    {"--hold-start", {LaunchAction::hold_start, keyboard::basic_binding_id}},
    {"--hold-stop", {LaunchAction::hold_stop, keyboard::basic_binding_id}},
    {"--ai-toggle", {LaunchAction::toggle, keyboard::ai_binding_id}},
    {"--ai-hold-start", {LaunchAction::hold_start, keyboard::ai_binding_id}},
    {"--ai-hold-stop", {LaunchAction::hold_stop, keyboard::ai_binding_id}},
};

}  // namespace

std::optional<LaunchCommand> launch_command_in(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    for (const CommandName& name : command_names) {
      if (args[i] == name.arg) return name.command;
    }
  }
  return std::nullopt;
}

// With hold-to-talk, a first toggle gives a press and held true; a second one while dictating
// gives a release and held false. Had the dictation ended by itself in between, holding is false
// despite held, so the second toggle presses again.
LaunchStep launch_step(LaunchCommand command, bool toggle_activation, bool held, bool dictating) {
  const keyboard::KeyMsg press{keyboard::KeyMsgKind::pressed, command.binding};
  const keyboard::KeyMsg release{keyboard::KeyMsgKind::released, command.binding};
  const bool holding = held && dictating;
  switch (command.action) {
    case LaunchAction::hold_start:
      if (holding) return {{}, true};
      return {{press}, true};
    case LaunchAction::hold_stop:
      // Looks at held alone, so a press already sent gets its release even when the session has
      // gone idle.
      if (!held) return {{}, false};
      return {{release}, false};
    case LaunchAction::toggle:
      if (toggle_activation) return {{press, release}, false};
      if (holding) return {{release}, false};
      return {{press}, true};
  }
  return {{}, held};
}

void LaunchCommands::run(LaunchCommand command) {
  const bool toggle_activation = local_->settings.get().activation == settings::Activation::Toggle;
  // A reference, so the new state lands in the same binding's slot; at() throws for a binding id
  // above 1.
  bool& held = held_.at(command.binding);
  LaunchStep step = launch_step(command, toggle_activation, held, !session_.idle.get());
  held = step.held;
  logger.debug("launch command", log::kv("action", static_cast<int>(command.action)),
               log::kv("binding", static_cast<int>(command.binding)), log::kv("messages", step.messages.size()));
  auto forward = forward_key_to_session(session_);
  for (const keyboard::KeyMsg& message : step.messages) forward(message);
}

}  // namespace tv::app::dictation
