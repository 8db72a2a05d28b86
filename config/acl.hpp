#pragma once
// Which window may invoke which command. Every invocation passes this check
// before any handler runs; anything the table does not grant is refused.
#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tv::config {

// The application's own 36 commands.
std::span<const std::string_view> app_commands();

// The framework's own commands the pages use, open to every window.
inline constexpr std::string_view cmd_listen = "event|listen";
inline constexpr std::string_view cmd_unlisten = "event|unlisten";
inline constexpr std::string_view cmd_app_version = "app|version";

struct Caller {
  std::string_view window_label;
  // The page's origin ("app://localhost" for our own pages).
  std::string_view origin;
};

// The labels of the windows granted the command; empty when none is.
std::span<const std::string_view> granted_windows(std::string_view command);

// "Command NAME not allowed by ACL" when refused.
std::expected<void, std::string> check_command(std::string_view command, const Caller& caller);

}  // namespace tv::config
