#pragma once
// The command dispatcher of the pages: the commands by name. Each area
// registers its own from src/commands/<area> through the binder
// (desktop/command_binder.hpp), its handlers holding the area's parts.
#include "app/command_parts.hpp"
#include "desktop/command_router.hpp"

#include <expected>
#include <string>

namespace tv {

// Every command of the pages; refused, naming the part, when an area lacks
// one of its parts.
std::expected<desktop::CommandRouter, std::string> make_command_router(CommandParts parts);

}  // namespace tv
