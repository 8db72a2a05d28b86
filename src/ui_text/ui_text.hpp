#pragma once
// UI texts for the native side (menu bar, tooltips): the service's overrides
// first, then the compiled-in defaults, else the key itself. Safe from any
// thread; never fails.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tv::ui_text {

// The text under a dotted key such as "tray.tooltipListening".
std::string ui_text(std::string_view key);

// The string at a dotted path; none when the path leaves the objects or ends
// on anything but a string. Empty segments are segments ("a..b", "").
std::optional<std::string> json_path_text(const nlohmann::json& value, std::string_view path);

// Replaces the service's overrides whole; none clears them.
void set_string_overrides(std::optional<nlohmann::json> messages);

}  // namespace tv::ui_text
