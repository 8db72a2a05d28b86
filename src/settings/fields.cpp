/*
 * Rules for single settings values: each takes a value and returns it, lowered to a limit where
 * need be, or returns nullopt to refuse it.
 */
#include "settings/fields.hpp"

#include "settings/speech_language.hpp"

#include <algorithm>

namespace tv::settings {

std::optional<std::string> unchanged_language_tag(std::string tag) {
  // White space around a tag is refused too: " en" is trimmed to "en", which differs from what
  // came in.
  if (speech_language(tag) != tag) return std::nullopt;
  return tag;
}

std::optional<std::uint64_t> capped_tail(std::uint64_t tail_ms) {
  constexpr std::uint64_t max_tail_ms = 2000;
  // A long tail is lowered, not refused: 5000 gives 2000.
  return std::min(tail_ms, max_tail_ms);
}

std::optional<std::string> known_tone(std::string tone) {
  if (tone != "formal" && tone != "casual") return std::nullopt;
  return tone;
}

std::optional<std::string> operation_name(std::string name) {
  const bool valid = !name.empty() && name.size() <= 40 &&
                     std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
  if (!valid) return std::nullopt;
  return name;
}

}  // namespace tv::settings
