#include "log/level.hpp"

#include <array>
#include <cctype>

namespace tv::log {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 6> lower_names = {"off", "error", "warn", "info", "debug", "trace"};

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return static_cast<Level>(text[0] - '0');
  for (std::size_t i = 0; i < lower_names.size(); ++i) {
    if (equals_ignoring_case(text, lower_names[i])) return static_cast<Level>(i);
  }
  return std::nullopt;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    case Level::off: break;
  }
  return "OFF";
}

}  // namespace tv::log
