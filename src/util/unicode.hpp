#pragma once
// Unicode properties and case mapping, independent of the process locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::util {

// The words of `text`: the non-empty runs between characters with the
// White_Space property (U+00A0 and U+202F separate, U+200B does not).
// Invalid UTF-8 bytes count as part of a word.
std::vector<std::string_view> split_white_space(std::string_view text);

// The Alphabetic property.
bool is_alphabetic(char32_t c);
// Numbers of the general categories Nd, Nl and No.
bool is_numeric(char32_t c);

// `text` with its first character replaced by its full upper-case mapping in
// the root locale ("ß" becomes "SS"); the rest is unchanged.
std::string uppercase_first(std::string_view text);

// `text` without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// Only the characters of `text` that are alphabetic or numeric (as above), in
// order; everything else, invalid UTF-8 included, is dropped.
std::string keep_alphanumeric(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of `text` (> 0),
// or, when it is ill-formed, minus the length of its maximal ill-formed
// prefix (at least 1). `text` must not be empty.
int utf8_sequence_length(std::string_view text);

// The code points of `text`; none when it is not valid UTF-8 throughout.
std::optional<std::vector<char32_t>> utf8_code_points(std::string_view text);

// `text` with each maximal ill-formed UTF-8 subpart replaced by one U+FFFD,
// as decoders that replace rather than refuse do.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace tv::util
