#include "app/dictation/launch_commands.hpp"

#include "log/log.hpp"
#include "app/dictation/key_input.hpp"

namespace tv::app::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::app::dictation"};

constexpr keyboard::KeyMsg press{keyboard::KeyMsgKind::pressed, keyboard::basic_binding_id};
constexpr keyboard::KeyMsg release{keyboard::KeyMsgKind::released, keyboard::basic_binding_id};

}  // namespace

std::optional<LaunchCommand> launch_command_in(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--toggle") return LaunchCommand::toggle;
    if (args[i] == "--hold-start") return LaunchCommand::hold_start;
    if (args[i] == "--hold-stop") return LaunchCommand::hold_stop;
  }
  return std::nullopt;
}

LaunchStep launch_step(LaunchCommand command, bool toggle_activation, bool held, bool dictating) {
  const bool holding = held && dictating;
  switch (command) {
    case LaunchCommand::hold_start:
      if (holding) return {{}, true};
      return {{press}, true};
    case LaunchCommand::hold_stop:
      if (!held) return {{}, false};
      return {{release}, false};
    case LaunchCommand::toggle:
      if (toggle_activation) return {{press, release}, false};
      if (holding) return {{release}, false};
      return {{press}, true};
  }
  return {{}, held};
}

void LaunchCommands::bind(session::SessionHandle session, std::shared_ptr<state::Local> local) {
  session_ = std::move(session);
  local_ = std::move(local);
}

void LaunchCommands::run(LaunchCommand command) {
  if (!session_ || !local_) {
    logger.warn("a launch command came before the dictation was set up; ignored");
    return;
  }
  const bool toggle_activation = local_->settings.get().activation == settings::Activation::Toggle;
  LaunchStep step = launch_step(command, toggle_activation, held_, !session_->idle.get());
  held_ = step.held;
  logger.debug("launch command", log::kv("command", static_cast<int>(command)),
               log::kv("messages", step.messages.size()));
  auto forward = forward_key_to_session(*session_);
  for (const keyboard::KeyMsg& message : step.messages) forward(message);
}

}  // namespace tv::app::dictation
