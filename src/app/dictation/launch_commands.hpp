#pragma once
// The shortcuts as commands of a later launch, for desktops where no program
// may watch the keyboard or bind a global shortcut itself: the user binds
// `taviren-voice --toggle` (or `--hold-start` on press and `--hold-stop` on
// release) in the desktop's keyboard settings, and `--ai-toggle` (or
// `--ai-hold-start` and `--ai-hold-stop`) for the AI shortcut; the launch
// hands the command to the running program, which acts as that shortcut would.
#include "keyboard/keyboard_state.hpp"
#include "session/session_task.hpp"
#include "state/local.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::app::dictation {

enum class LaunchAction : std::uint8_t { toggle, hold_start, hold_stop };

struct LaunchCommand {
  LaunchAction action = LaunchAction::toggle;
  std::uint8_t binding = keyboard::basic_binding_id;  // whose shortcut it presses

  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// The first of "--toggle", "--hold-start", "--hold-stop" and their "--ai-"
// forms among a launch's arguments (the program's path, first, is not looked at).
std::optional<LaunchCommand> launch_command_in(const std::vector<std::string>& args);

// What one command does: its shortcut's press and release to send, and
// whether the shortcut counts as held afterwards.
struct LaunchStep {
  std::vector<keyboard::KeyMsg> messages;
  bool held = false;
};

// `held`: a press of the command's shortcut sent and no release yet;
// `dictating`: the session is not idle. A toggle is a press and a release
// where a press toggles; where the shortcut is held to talk it is a press,
// then at the next toggle, while the dictation runs, the release. A repeated
// hold-start (key repeat) presses nothing more while the dictation runs.
LaunchStep launch_step(LaunchCommand command, bool toggle_activation, bool held, bool dictating);

// Carries out the commands of later launches in the running program; one
// per program, made by set-up once the dictation is, used on the main thread.
class LaunchCommands {
 public:
  // The session whose shortcuts the commands press, and the store whose
  // activation setting they follow.
  LaunchCommands(session::SessionHandle session, std::shared_ptr<state::Local> local)
      : session_(std::move(session)), local_(std::move(local)) {}
  void run(LaunchCommand command);

 private:
  session::SessionHandle session_;
  std::shared_ptr<state::Local> local_;
  std::array<bool, 2> held_{};  // by binding id
};

}  // namespace tv::app::dictation
