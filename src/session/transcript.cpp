/*
 * Joins recognised segments into one line by adding their words to a single string, which finish
 * then capitalises and closes with a full stop where asked.
 */
#include "session/transcript.hpp"

#include "util/unicode.hpp"

#include <array>

namespace tv::session {
namespace {

// The space depends on what out already holds, so "a " then " b" gives "a b" and a blank segment
// adds nothing.
void append_words(std::string& out, std::string_view segment) {
  for (const auto& word : util::split_white_space(segment)) {
    if (!out.empty()) out += ' ';
    out += std::string_view(word);
  }
}

bool ends_in_punctuation(std::string_view text) {
  // The ellipsis takes several bytes in UTF-8, so endings are compared as strings, not as one
  // char.
  static constexpr std::array<std::string_view, 7> endings{".", ",", "!", "?", ":", ";", "\u2026"};
  for (std::string_view end : endings) {
    if (text.ends_with(end)) return true;
  }
  return false;
}

std::string finish(std::string text, bool capitalize_first, bool trailing_period) {
  // Otherwise an empty transcript would become a lone ".".
  if (text.empty()) return text;
  if (capitalize_first) text = util::uppercase_first(text);
  if (trailing_period && !ends_in_punctuation(text)) text += '.';
  return text;
}

}  // namespace

std::string assemble_transcript(std::span<const std::string> segments, bool capitalize_first,
                                bool trailing_period) {
  std::string out;
  for (const std::string& segment : segments) append_words(out, segment);
  return finish(std::move(out), capitalize_first, trailing_period);
}

std::string assemble_transcript(std::span<const std::string> segments, std::string_view last, bool capitalize_first,
                                bool trailing_period) {
  std::string out;
  for (const std::string& segment : segments) append_words(out, segment);
  append_words(out, last);
  return finish(std::move(out), capitalize_first, trailing_period);
}

// Splits as append_words does; an added full stop joins the last word and leaves the count
// unchanged.
std::uint64_t count_words(std::string_view text) { return util::split_white_space(text).size(); }

}  // namespace tv::session
