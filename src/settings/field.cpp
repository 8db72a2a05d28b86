/*
 * Holds the non-template half of reading a setting: the text of an enumeration member, and the
 * accept rules. A rule returns the value to store, or nullopt to refuse it. read_checked compares
 * that value with the one given and reports a difference as a fault, so of these rules only
 * at_most alters its input.
 */
#include "settings/field.hpp"

#include "settings/speech_language.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tv::settings {
namespace {

// Whether `c` is in `characters`, a character class's inside: ranges "a-z"
// and single characters, a "-" first or last standing for itself.
bool in_characters(char c, std::string_view characters) {
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // A range needs a character after its "-", so the last "-" in "a-z-" stands for itself.
    if (i + 2 < characters.size() && characters[i + 1] == '-') {
      if (c >= characters[i] && c <= characters[i + 2]) return true;
      // With the loop's ++i this steps past the range: from 0 to 3 in "a-z-".
      i += 2;
    } else if (c == characters[i]) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> enumeration_member_text(const json::Document& doc, const json::Json& value,
                                                                std::string_view expected) {
  if (value.is_string()) return value.get<std::string>();
  // The size test comes first, so begin() has a member to read.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null() && !doc.first_duplicate(value)) {
    return value.begin().key();  // the tagged form: {"toggle": null}
  }
  return std::unexpected(json::invalid_type(value, expected).message);
}

std::string unknown_enumeration_text(std::string_view text, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", text, expected);
}

// Never refuses: with max 600, 900 becomes 600.
std::optional<std::uint64_t> at_most(std::uint64_t value, std::uint64_t max) { return std::min(value, max); }

std::optional<std::string> one_of(std::string value, std::initializer_list<std::string_view> allowed) {
  if (std::ranges::find(allowed, value) == allowed.end()) return std::nullopt;
  return value;
}

std::optional<std::string> within(std::string value, std::size_t fewest, std::size_t most,
                                  std::string_view characters) {
  // Lengths are bytes, so "é" in UTF-8 counts as two; an empty value passes only when fewest is 0.
  const bool valid = value.size() >= fewest && value.size() <= most &&
                     (characters.empty() ||
                      std::ranges::all_of(value, [&](char c) { return in_characters(c, characters); }));
  if (!valid) return std::nullopt;
  return value;
}

std::optional<std::string> unchanged_language_tag(std::string tag) {
  if (speech_language(tag) != tag) return std::nullopt;
  return tag;
}

}  // namespace tv::settings
