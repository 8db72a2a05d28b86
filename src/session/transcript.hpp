#pragma once
// Turns the texts a recogniser delivered into the one text that is shown,
// inserted and saved.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tv::session {

// Words split at Unicode white space and joined with single spaces; then,
// when asked, the first character upper-cased (full mapping, so ß gives SS)
// and "." appended unless the text already ends in . , ! ? : ; or ….
std::string assemble_transcript(std::span<const std::string> segments, bool capitalize_first, bool trailing_period);

// The same over the segments followed by one more text (a partial result).
std::string assemble_transcript(std::span<const std::string> segments, std::string_view last, bool capitalize_first,
                                bool trailing_period);

// The number of maximal runs of characters that are not white space.
std::uint64_t count_words(std::string_view text);

}  // namespace tv::session
