#include "updater/version.hpp"

#include <array>
#include <charconv>

namespace tv::updater {

std::optional<Version> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = i + 1 < parts.size() ? text.find('.') : std::string_view::npos;
    const std::string_view digits = text.substr(0, dot);
    if (digits.empty()) return std::nullopt;
    // from_chars alone would take a sign or stop early.
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (dot == std::string_view::npos) {
      if (i + 1 < parts.size()) return std::nullopt;
    } else {
      text.remove_prefix(dot + 1);
    }
  }
  return Version{parts[0], parts[1], parts[2]};
}

}  // namespace tv::updater
