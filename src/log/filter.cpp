#include "log/filter.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tv::log {

namespace {

bool is_valid_utf8(std::string_view text) {
  auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Targets are made of word characters (letters, marks, decimal digits,
// connector punctuation), ":" and "-".
bool is_target_character(UChar32 c) {
  if (c < 0x80) return std::isalnum(c) || c == '_' || c == ':' || c == '-';
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION: return true;
    default: return false;
  }
}

bool is_target(std::string_view text) {
  if (text.empty()) return false;
  auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    if (c < 0 || !is_target_character(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<Directive> parse_directive(std::string_view text) {
  if (auto level = parse_level(text)) return Directive{"", *level};
  auto equals = text.find('=');
  std::string_view target = text.substr(0, equals);
  if (!is_target(target)) return std::nullopt;
  if (equals == std::string_view::npos) return Directive{std::string(target), Level::trace};
  std::string_view level_text = text.substr(equals + 1);
  // "target=" names no level: like the target alone.
  if (level_text.empty()) return Directive{std::string(target), Level::trace};
  auto level = parse_level(level_text);
  if (!level) return std::nullopt;
  return Directive{std::string(target), *level};
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // Longest target first; among equal targets the later directive first.
  std::reverse(directives_.begin(), directives_.end());
  std::stable_sort(directives_.begin(), directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

std::optional<Filter> Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (piece.empty()) continue;
    auto directive = parse_directive(piece);
    if (!directive) return std::nullopt;
    directives.push_back(std::move(*directive));
  }
  return Filter(std::move(directives));
}

Level Filter::level_for(std::string_view target) const {
  for (const auto& d : directives_) {
    if (target.starts_with(d.target)) return d.level;
  }
  return Level::off;
}

Level Filter::max_level() const {
  Level most = Level::off;
  for (const auto& d : directives_) most = std::max(most, d.level);
  return most;
}

Filter choose_filter(const char* value) {
  auto fallback = [] { return *Filter::parse(fallback_directive); };
  if (value == nullptr) return fallback();
  std::string_view text(value);
  if (!is_valid_utf8(text)) return fallback();
  auto parsed = Filter::parse(text);
  return parsed ? std::move(*parsed) : fallback();
}

bool colours_allowed(const char* no_color) {
  return no_color == nullptr || no_color[0] == '\0' || !is_valid_utf8(no_color);
}

}  // namespace tv::log
