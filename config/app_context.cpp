/*
 * Hands out the constants that describe the application to the rest of the program. The identity
 * and the window table are returned as a reference and a view into static data that never changes,
 * so callers may keep them. Plugin settings are the exception: they are built as new JSON on each
 * call and belong to the caller.
 */
#include "config/app_context.hpp"

#include "config/build_settings.hpp"
#include "config/csp_text.hpp"

#include <array>

namespace tv::config {

namespace {

constexpr Identity app_identity{
    .product_name = product_name,
    .version = version,
    .identifier = identifier,
    .description = "Taviren Voice — Mongolian voice typing",
    .package_name = "taviren-voice",
    .authors = "",
};

// Fields not named here take the defaults of WindowDefinition, so changing a default there also
// changes these windows. The order is the one the header promises.
constexpr std::array<desktop::WindowDefinition, 3> windows{{
    {.label = main_window,
     .url = "index.html",
     .title = "Taviren Voice",
     .size = {900, 640},
     .min_size = desktop::Size{720, 520}},
    {.label = overlay_window,
     .url = "overlay.html",
     .title = std::nullopt,
     .size = {440, 84},
     .min_size = std::nullopt,
     .resizable = false,
     .focus = false,
     .focusable = false,
     .visible = false,
     .decorations = false,
     .transparent = true,
     .shadow = false,
     .always_on_top = true,
     .visible_on_all_workspaces = true,
     .skip_taskbar = true,
     // The pill only shows; it must not take the clicks meant for the
     // application being dictated into.
     .ignore_cursor_events = true},
    {.label = ai_panel_window,
     .url = "ai-panel.html",
     .title = "Taviren Voice AI",
     .size = {660, 440},
     .min_size = std::nullopt,
     .center = true,
     .resizable = false,
     .visible = false,
     .decorations = false,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true},
}};

}  // namespace

const Identity& identity() { return app_identity; }

std::span<const desktop::WindowDefinition> window_definitions() { return windows; }

// The label must match exactly. An unknown one gives null, which callers have to check; otherwise
// the pointer is into the static table and must not be freed.
const desktop::WindowDefinition* window_definition(std::string_view label) {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::string_view content_security_policy() { return csp_text; }

std::string_view updater_public_key() { return config::updater_pubkey; }

std::optional<nlohmann::ordered_json> plugin_settings(std::string_view plugin) {
  if (plugin == "deep-link") {
    // The result is {"desktop":{"schemes":["tavirenvoice"]}}; array() keeps the single scheme a
    // list.
    nlohmann::ordered_json schemes = nlohmann::ordered_json::array({std::string(deep_link_scheme)});
    nlohmann::ordered_json desktop = nlohmann::ordered_json::object();
    desktop["schemes"] = std::move(schemes);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["desktop"] = std::move(desktop);
    return settings;
  }
  if (plugin == "updater") {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // A blank key is passed on as it is, so having these settings does not mean that a key exists.
    settings["pubkey"] = std::string(config::updater_pubkey);
    settings["requireSignedVersion"] = true;
    settings["windows"] = nlohmann::ordered_json::object();
    settings["windows"]["installMode"] = "passive";
    return settings;
  }
  return std::nullopt;
}

}  // namespace tv::config
