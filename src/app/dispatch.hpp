#pragma once
// The command dispatcher of the pages: the 36 commands by name. Each area
// registers its own from src/commands/<area> through the binder
// (desktop/command_binder.hpp); handlers find their shared states in the
// application's registry when they are called.
#include "desktop/command_router.hpp"
#include "app/command_ports.hpp"

namespace tv {

// Every one of the 36 commands; a command whose subsystem is not part of this
// build reads its arguments and then rejects with "not available".
desktop::CommandRouter make_command_router(CommandPorts ports);

}  // namespace tv
