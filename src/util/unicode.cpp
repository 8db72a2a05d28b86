#include "util/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>

namespace tv::util {

namespace {

// The code point at byte `i` (advanced past it), or a negative value for an
// ill-formed sequence.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<int32_t>(text.size());
  auto at = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    UChar32 c = next_code_point(text, i);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && in_word) {
      words.push_back(text.substr(word_start, start - word_start));
      in_word = false;
    } else if (!space && !in_word) {
      word_start = start;
      in_word = true;
    }
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

std::string uppercase_first(std::string_view text) {
  std::size_t end = 0;
  UChar32 first = text.empty() ? -1 : next_code_point(text, end);
  if (first < 0) return std::string(text);

  std::array<UChar, 2> in{};
  int32_t in_length = 0;
  U16_APPEND_UNSAFE(in.data(), in_length, first);
  // Full mappings expand to at most three code points.
  std::array<UChar, 8> upper{};
  UErrorCode status = U_ZERO_ERROR;
  int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), in.data(), in_length, "",
                                      &status);
  if (U_FAILURE(status)) return std::string(text);

  std::string out;
  out.reserve(text.size() + 8);
  for (int32_t i = 0; i < upper_length;) {
    UChar32 c;
    U16_NEXT(upper.data(), i, upper_length, c);
    std::array<uint8_t, 4> bytes{};
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes.data(), n, c);
    out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
  }
  out.append(text.substr(end));
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  const auto words = split_white_space(text);
  if (words.empty()) return text.substr(0, 0);
  const auto first = static_cast<std::size_t>(words.front().data() - text.data());
  const auto last = static_cast<std::size_t>(words.back().data() - text.data()) + words.back().size();
  return text.substr(first, last - first);
}

std::string keep_alphanumeric(std::string_view text) {
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const UChar32 c = next_code_point(text, i);
    if (c >= 0 && (is_alphabetic(static_cast<char32_t>(c)) || is_numeric(static_cast<char32_t>(c)))) {
      kept.append(text.substr(start, i - start));
    }
  }
  return kept;
}

int utf8_sequence_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    unsigned char b = byte(i);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -i;
  }
  return need + 1;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length > 0) {
      out.append(text.substr(0, static_cast<std::size_t>(length)));
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
    }
    text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length));
  }
  return out;
}

std::optional<std::vector<char32_t>> utf8_code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    if (c < 0) return std::nullopt;
    points.push_back(char32_t(c));
  }
  return points;
}

}  // namespace tv::util
