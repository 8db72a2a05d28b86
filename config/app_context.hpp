#pragma once
// The application's description of itself, fixed at build time: identity, the
// three window definitions, the content-security policy, the plugin settings
// and the embedded pages (assets.hpp) and command permissions (acl.hpp).
#include "desktop/window_definition.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
};

inline constexpr std::string_view deep_link_scheme = "tavirenvoice";
// The three windows' labels, as the definitions, the permissions and the
// program's features name them. The framework learns which one is the main
// window from the program (run.cpp), never from here.
inline constexpr std::string_view main_window = "main";
inline constexpr std::string_view overlay_window = "overlay";
inline constexpr std::string_view ai_panel_window = "ai-panel";
// The scheme and host the pages are served from.
inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_origin = "app://localhost";

const Identity& identity();
// main, overlay, ai-panel, in this order.
std::span<const desktop::WindowDefinition> window_definitions();
const desktop::WindowDefinition* window_definition(std::string_view label);
// The policy as written in config/csp.txt, before the asset server adds the
// script sources and nonces.
std::string_view content_security_policy();
// "deep-link" and "updater"; none for any other plugin.
std::optional<nlohmann::ordered_json> plugin_settings(std::string_view plugin);
// The updater's public key; blank when the build was made without one.
std::string_view updater_public_key();

}  // namespace tv::config
