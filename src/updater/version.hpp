#pragma once
// Release versions "a.b.c": three decimal numbers, compared number by number.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// None for anything but three dot-separated runs of ASCII digits that fit.
std::optional<Version> parse_version(std::string_view text);

}  // namespace tv::updater
