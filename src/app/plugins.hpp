#pragma once
// The program's plugins in their start order, the platform side of the system
// commands and the windows made from their definitions.
#include "app/dictation/injector_choice.hpp"
#include "app/dictation/launch_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "desktop/autostart.hpp"
#include "desktop/builder.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/single_instance.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// What the plugins make for set-up, filled on the main thread as each starts,
// before set-up runs.
struct PluginParts {
  std::shared_ptr<desktop::Autostart> autostart;
  // The handler of the program's links; set-up gives it the sign-in's.
  std::shared_ptr<desktop::DeepLinks> deep_links;
  // The updater's public key from the application context; empty when it
  // holds none.
  std::string updater_pubkey;
  // The commands of later launches; set-up binds them to the dictation.
  std::shared_ptr<app::dictation::LaunchCommands> launch_commands =
      std::make_shared<app::dictation::LaunchCommands>();
};

// The running program's path ("taviren-voice" when it cannot be read).
std::filesystem::path own_executable();

// The single-instance claim, made before the toolkit or anything else starts,
// so a second launch ends at once (also without a display).
struct InstanceClaim {
  // Set when this launch ends here: 0 handed over to the running instance,
  // 1 an instance answered but did not take it, or a launch that only hands
  // over could not claim or reach one (a second full instance would paste
  // every dictation twice); the reason then goes to standard error too.
  std::optional<int> exit_status;
  // Later launches, held until the single-instance plugin takes them.
  std::shared_ptr<desktop::LaunchRelay> launches = std::make_shared<desktop::LaunchRelay>();
  // Listens for later launches for as long as it lives; none when the socket
  // could not be had (any other launch then runs unclaimed).
  std::unique_ptr<desktop::InstanceListener> listener;
};
InstanceClaim claim_instance(const std::vector<std::string>& args);

// The argument of the application entry's quit action: a launch with it ends
// the running instance (the way to quit where no tray host shows the menu),
// and ends itself when none runs.
inline constexpr std::string_view quit_arg = "--quit";
bool asks_to_quit(const std::vector<std::string>& args);

// Single instance, start at login, deep links, URL opener, updater. A second
// launch's arguments, from `launches`, bring "main" forward in the running
// instance and give the launch's deep links to their handler; a second launch
// with `quit_arg` ends the running instance instead. Each plugin puts what it
// makes into `parts`.
std::vector<desktop::Plugin> program_plugins(const std::vector<std::string>& args,
                                             std::shared_ptr<desktop::LaunchRelay> launches,
                                             std::shared_ptr<PluginParts> parts);

// `injection`: the injector set-up chose; its typing mode pastes or not.
commands::system::SystemParts system_parts(const PluginParts& parts,
                                           const app::dictation::InjectorChoice& injection);

// The three windows; "main" starts hidden when the program was started at login.
std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted);

}  // namespace tv
