#pragma once
// Opening addresses with the desktop's default handler (xdg-open), never
// through a shell.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

// The link schemes a page may have opened from a click: http, https, mailto, tel.
bool is_openable_link(std::string_view url);

// Starts the program with these arguments, detached; the error says why it
// could not be started.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

std::expected<void, std::string> open_with_desktop(std::string_view url);

}  // namespace tv::desktop
