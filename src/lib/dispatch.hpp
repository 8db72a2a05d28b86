#pragma once
// The command dispatcher of the pages: the 36 commands by name, each with its
// argument readers, run now on the main thread or as a task.
#include "commands/shortcuts/shortcuts_commands.hpp"
#include "commands/system/system_commands.hpp"
#include "desktop/args.hpp"
#include "desktop/command_router.hpp"

#include <cstdint>
#include <memory>

namespace tv {

// The argument of shortcuts_page_key, read with the framework's error texts.
using commands::shortcuts::PageKey;
std::expected<PageKey, std::string> read_page_key(const nlohmann::json& value);

// Every one of the 36 commands; a command whose subsystem is not part of this
// build reads its arguments and then rejects with "not available".
desktop::CommandRouter make_command_router(std::shared_ptr<commands::system::SystemPorts> system);

}  // namespace tv

namespace tv::desktop {
template <>
struct ArgReader<PageKey> {
  static std::expected<PageKey, std::string> read(const nlohmann::json& v) { return read_page_key(v); }
};
}  // namespace tv::desktop
