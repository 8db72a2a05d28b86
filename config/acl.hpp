#pragma once
// Which window may invoke which command. Every invocation passes this check
// before any handler runs; anything the table does not grant is refused.
#include "desktop/command_gate.hpp"

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tv::config {

// The application's own 36 commands.
std::span<const std::string_view> app_commands();

// The framework's own commands (desktop::cmd_listen, …) are open to every window.
using desktop::Caller;

// The labels of the windows granted the command; empty when none is.
std::span<const std::string_view> granted_windows(std::string_view command);

// "Command NAME not allowed by ACL" when refused.
std::expected<void, std::string> check_command(std::string_view command, const Caller& caller);

}  // namespace tv::config
