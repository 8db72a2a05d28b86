#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::log {

// Ordered from quiet to verbose: a filter level lets through its own level
// and every level before it.
enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "trace", "DEBUG", "Info", "warn", "error", "off" in any case, or 0 (off) to 5 (trace).
std::optional<Level> parse_level(std::string_view text);
// "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
std::string_view level_name(Level level);

}  // namespace tv::log
