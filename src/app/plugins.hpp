#pragma once
// The program's plugins in their start order and the parts they start, the
// later launches, the platform side of the system commands and the windows
// made from their definitions.
#include "app/dictation/injector_choice.hpp"
#include "app/dictation/launch_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "desktop/autostart.hpp"
#include "desktop/builder.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/single_instance.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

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

// The argument of the start-at-login entry: the main window starts hidden.
inline constexpr std::string_view autostart_arg = "--autostart";

// The argument of the application entry's quit action: a launch with it ends
// the running instance (the way to quit where no tray host shows the menu),
// and ends itself when none runs.
inline constexpr std::string_view quit_arg = "--quit";
bool asks_to_quit(const std::vector<std::string>& args);

// Start at login for the program a login starts (an installed update's
// `current` once the program runs from the installed versions).
std::shared_ptr<desktop::Autostart> make_autostart();
// The handler of the program's links, with this launch's own links waiting
// for the handler set-up gives it.
std::shared_ptr<desktop::DeepLinks> make_deep_links(const std::vector<std::string>& args);

// Start at login (an enabled entry that names another program, the one
// before a self-update, is written again) and deep links (the application
// entry that hands the desktop's links to this program).
std::vector<desktop::Plugin> program_plugins(std::shared_ptr<desktop::Autostart> autostart);

// What a later launch reaches in the running program.
struct LaterLaunchParts {
  // Presses a shortcut as the desktop's binding of a launch command asks.
  std::function<void(app::dictation::LaunchCommand)> run_command;
  // The handler of the launch's links; none: they are dropped.
  std::shared_ptr<desktop::DeepLinks> deep_links;
};

// Takes the launches held since start-up, then each later one, on the main
// thread and queued behind whatever runs there (set-up's windows): a launch
// with `quit_arg` ends the running instance, a launch command presses its
// shortcut, and any other launch gives its links to their handler and brings
// the main window forward.
void receive_later_launches(desktop::App& app, desktop::LaunchRelay& launches, LaterLaunchParts parts);

// `injection`: the injector set-up chose; its typing mode pastes or not.
// `autostart`: none where start at login is not offered.
commands::system::SystemParts system_parts(std::shared_ptr<desktop::Autostart> autostart,
                                           const app::dictation::InjectorChoice& injection);

// The three windows; the main window starts hidden when the program was
// started at login.
std::expected<void, std::string> create_windows(desktop::App& app, bool autostarted);

}  // namespace tv
