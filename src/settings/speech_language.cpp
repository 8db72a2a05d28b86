/*
 * Checks the shape of a language tag subtag by subtag, without looking it up in a list, and falls
 * back to the default language when the trimmed text does not pass.
 */
#include "settings/speech_language.hpp"

#include "settings/record.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace tv::settings {
namespace {

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_alnum(char c) { return is_lower_ascii(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_valid_tag(std::string_view tag) {
  if (tag.size() > 20) return false;
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    // After the last hyphen find gives npos, which min turns into the tag's end, so the last
    // subtag is checked like the others.
    const std::size_t end = std::min(tag.find('-', start), tag.size());
    const std::string_view subtag = tag.substr(start, end - start);
    if (index == 0) {
      if (subtag.size() < 2 || subtag.size() > 3 || !std::ranges::all_of(subtag, is_lower_ascii)) {
        return false;
      }
    } else if (index > 3 || subtag.size() < 2 || subtag.size() > 8 ||
               !std::ranges::all_of(subtag, is_ascii_alnum)) {
      return false;
    }
    if (end == tag.size()) return true;
    // For "en-" this is 3, the tag's size: the next subtag is empty and fails the length test.
    start = end + 1;
    ++index;
  }
}

}  // namespace

std::string speech_language(std::string_view language) {
  const std::string_view trimmed = util::trim_white_space(language);
  return is_valid_tag(trimmed) ? std::string(trimmed) : Settings{}.language;
}

}  // namespace tv::settings
