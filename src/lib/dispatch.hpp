#pragma once
// The command dispatcher of the pages: the 36 commands by name, each with its
// argument readers, run now on the main thread or as a task. Handlers find
// their shared states in the application's registry when they are called.
#include "desktop/command_router.hpp"
#include "lib/command_ports.hpp"

namespace tv {

// Every one of the 36 commands; a command whose subsystem is not part of this
// build reads its arguments and then rejects with "not available".
desktop::CommandRouter make_command_router(CommandPorts ports);

}  // namespace tv
