/*
 * Pins down how the UTF-8 text helpers treat white space, letter case, character classes and
 * malformed bytes. The splitting, upper-casing and classification checks run one body over a table
 * of parameters, while trimming, filtering and repair loop over pairs of input and expected
 * output. Expected values are compared byte for byte, so a change in how invalid input is handled
 * shows up as clearly as a wrong mapping. One test changes ICU's process-wide default locale and
 * has to put it back.
 */
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

namespace tv::util {
namespace {

struct SplitCase {
  // Becomes the suffix of the GoogleTest test name, so it must be unique, non-empty and made of
  // ASCII letters, digits and underscores.
  std::string name;
  std::string text;
  std::vector<std::string> words;
};

class SplitWhiteSpace : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWhiteSpace, Splits) {
  auto words = split_white_space(GetParam().text);
  // Rebuilding the result as owned strings lets it be compared with the expected vector whatever
  // string-like element type the splitter yields.
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), GetParam().words);
}

// Literals are broken after some escapes because a hex escape swallows all hex digits that follow:
// "\xA0b" would be read as one oversized escape. U+200B joins its neighbours since Unicode does
// not give it the White_Space property.
INSTANTIATE_TEST_SUITE_P(
    Util, SplitWhiteSpace,
    testing::Values(SplitCase{"empty", "", {}}, SplitCase{"only_space", " \t\n\r\v\f ", {}},
                    SplitCase{"ascii", "  one two\tthree\n", {"one", "two", "three"}},
                    SplitCase{"no_break_space",
                              "a\xC2\xA0"
                              "b",
                              {"a", "b"}},
                    SplitCase{"narrow_no_break_space",
                              "a\xE2\x80\xAF"
                              "b",
                              {"a", "b"}},
                    SplitCase{"ideographic_and_em_space",
                              "a\xE3\x80\x80"
                              "b\xE2\x80\x83"
                              "c",
                              {"a", "b", "c"}},
                    SplitCase{"next_line_and_line_separator",
                              "a\xC2\x85"
                              "b\xE2\x80\xA8"
                              "c",
                              {"a", "b", "c"}},
                    SplitCase{"zero_width_space_joins",
                              "a\xE2\x80\x8B"
                              "b",
                              {"a\xE2\x80\x8B"
                               "b"}},
                    SplitCase{"cyrillic",
                              "\xD1\x81\xD0\xB0\xD0\xB9\xD0\xBD \xD0\xB1\xD0\xB0\xD0\xB9\xD0\xBD\xD0\xB0",
                              {"\xD1\x81\xD0\xB0\xD0\xB9\xD0\xBD", "\xD0\xB1\xD0\xB0\xD0\xB9\xD0\xBD\xD0\xB0"}},
                    SplitCase{"invalid_bytes_stay_in_words", "a\xFF b", {"a\xFF", "b"}}),
    [](const auto& info) { return info.param.name; });

struct UpperCase {
  std::string name;
  std::string text;
  std::string upper;
};

class UppercaseFirst : public testing::TestWithParam<UpperCase> {};

TEST_P(UppercaseFirst, MapsOnlyTheFirstCharacter) { EXPECT_EQ(uppercase_first(GetParam().text), GetParam().upper); }

// Upper-casing one character may yield several: U+00DF followed by "e" gives "SSe", and the single
// ligature U+FB01 followed by "nd" gives "FInd". Thus the result can differ in length from the
// input, and the first character has to be decoded whole, up to four bytes in the astral case.
INSTANTIATE_TEST_SUITE_P(
    Util, UppercaseFirst,
    testing::Values(UpperCase{"empty", "", ""}, UpperCase{"ascii", "hello world", "Hello world"},
                    UpperCase{"sharp_s_expands",
                              "\xC3\x9F"
                              "e",
                              "SSe"},
                    UpperCase{"cyrillic", "\xD1\x81\xD0\xB0\xD0\xB9\xD0\xBD", "\xD0\xA1\xD0\xB0\xD0\xB9\xD0\xBD"},
                    UpperCase{"mongolian_script_unchanged", "\xE1\xA0\xAE\xE1\xA0\xA3", "\xE1\xA0\xAE\xE1\xA0\xA3"},
                    UpperCase{"digit_unchanged", "1st", "1st"},
                    UpperCase{"dotless_i_root_not_turkish", "istanbul", "Istanbul"},
                    UpperCase{"ligature_expands", "\xEF\xAC\x81nd", "FInd"},
                    UpperCase{"astral", "\xF0\x90\x90\xA8x", "\xF0\x90\x90\x80x"},
                    UpperCase{"invalid_first_byte_kept",
                              "\xFF"
                              "abc",
                              "\xFF"
                              "abc"},
                    UpperCase{"rest_untouched", "a\xC3\x9F", "A\xC3\x9F"}),
    [](const auto& info) { return info.param.name; });

TEST(UppercaseFirstLocale, IgnoresTheDefaultLocale) {
  // Under a Turkish default locale "i" would become "\u0130"; the root mapping stays.
  std::string saved = uloc_getDefault();
  // ICU functions return at once when handed a failing status, so it must start as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(uppercase_first("i"), "I");
  // The default locale is shared by the whole process, so leaving it Turkish would leak into later
  // tests. The check above is an EXPECT, which lets this line run even when it fails.
  uloc_setDefault(saved.c_str(), &status);
}

// The two flags are independent: U+2163 sets both, and a hyphen sets neither.
struct PropertyCase {
  char32_t c;
  bool alphabetic;
  bool numeric;
};

class Properties : public testing::TestWithParam<PropertyCase> {};

TEST_P(Properties, Classify) {
  // The cast makes a failure print the code point as a hexadecimal number.
  EXPECT_EQ(is_alphabetic(GetParam().c), GetParam().alphabetic) << std::hex << static_cast<int>(GetParam().c);
  EXPECT_EQ(is_numeric(GetParam().c), GetParam().numeric) << std::hex << static_cast<int>(GetParam().c);
}

INSTANTIATE_TEST_SUITE_P(Util, Properties,
                         testing::Values(PropertyCase{U'a', true, false}, PropertyCase{U'Z', true, false},
                                         PropertyCase{U'7', false, true}, PropertyCase{U'\u0436', true, false},
                                         PropertyCase{U'\u182E', true, false},  // Mongolian letter
                                         PropertyCase{U'\u1812', false, true},  // Mongolian digit
                                         PropertyCase{U'\u2163', true, true},   // Roman numeral four (Nl)
                                         PropertyCase{U'\u00BD', false, true},  // one half (No)
                                         PropertyCase{U'\u0660', false, true},  // Arabic-Indic zero
                                         PropertyCase{U'\u0345', true, false},  // combining ypogegrammeni
                                         PropertyCase{U'-', false, false}, PropertyCase{U'\'', false, false},
                                         PropertyCase{U'\u2026', false, false}, PropertyCase{U' ', false, false}));

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  // Inner runs of spaces must survive: the two spaces between the Cyrillic words stay while those
  // around them go.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {" \t\n ", ""},
      {"  сайн  байна \n", "сайн  байна"},
      {"\u3000en-US\u00a0", "en-US"},
      {"\u200bword\u200b", "\u200bword\u200b"},  // zero-width space is not white space
      {"x", "x"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(KeepAlphanumeric, KeepsLettersAndDigitsOfEveryScript) {
  // Kept characters close up in their original order, so "don't" becomes "dont", and text with
  // nothing to keep becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\"hello,\"", "hello"},
      {"сайн-уу?!", "сайнуу"},
      {"don't", "dont"},
      {"٣½x²", "٣½x²"},  // digits and numbers of other forms count
      {"--...", ""},
      {"a\xff\xfe"
       "b",
       "ab"},  // invalid UTF-8 is dropped
      {"日本語*", "日本語"},
  };
  for (const auto& [text, kept] : cases) EXPECT_EQ(keep_alphanumeric(text), kept) << text;
}

// A maximal subpart is the longest run that could still begin a valid sequence. E2 82 is such a
// run, so it costs one replacement. After ED a second byte may not exceed 9F, so A0 ends the run
// at once and the three bytes cost three. F4 90 would start a code point above U+10FFFF, hence
// four.
TEST(ReplaceInvalidUtf8, OneReplacementPerMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"сайн байна уу", "сайн байна уу"},
      {"\xF0\x9F\x8E\xA4", "\xF0\x9F\x8E\xA4"},  // U+1F3A4 kept whole
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xE2\x82", fffd},  // truncated sequence: one replacement
      {"\xE2\x82"
       "x",
       fffd + "x"},
      {"\xC0\xAF", fffd + fffd},             // overlong: each byte
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"ok\x80\x80", "ok" + fffd + fffd},
  };
  for (const auto& [text, replaced] : cases) EXPECT_EQ(replace_invalid_utf8(text), replaced) << text;
}

}  // namespace
}  // namespace tv::util
