#pragma once
// What the framework asks of the application before any command runs: may
// this window, showing a page of this origin, invoke this command?
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tv::desktop {

// The framework's own commands the pages use.
inline constexpr std::string_view cmd_listen = "event|listen";
inline constexpr std::string_view cmd_unlisten = "event|unlisten";
inline constexpr std::string_view cmd_app_version = "app|version";

struct Caller {
  std::string_view window_label;
  // The page's origin ("app://localhost" for our own pages).
  std::string_view origin;
};

// Nothing when allowed, else the refusal's text. Without a gate nothing is allowed.
using CommandGate = std::function<std::expected<void, std::string>(std::string_view command, const Caller& caller)>;

}  // namespace tv::desktop
